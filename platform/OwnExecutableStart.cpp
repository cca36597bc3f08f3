#include "platform/OwnExecutableStart.h"

#include "platform/DetachedProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

// Closes a descriptor when it goes out of scope.
class TDescriptor {
public:
    explicit TDescriptor(int Fd = -1) : FFd(Fd) {}
    ~TDescriptor() { Close(); }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int Get() const { return FFd; }
    void Close()
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
    }

private:
    int FFd;
};

bool IsOwnPrivateProgram(const struct stat& Info)
{
    return S_ISREG(Info.st_mode) && Info.st_uid == ::geteuid() && (Info.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
           (Info.st_mode & S_IXUSR) != 0;
}

} // namespace

int StartOwnExecutableInOwnSession(const std::vector<std::string>& Arguments, int& ProcessId)
{
    ProcessId = -1;
    if (Arguments.empty())
        return EINVAL;
    // O_NONBLOCK: a FIFO put at that name must not hang the open.
    const TDescriptor program(::open(Arguments.front().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (program.Get() < 0)
        return errno;
    struct stat info {};
    if (::fstat(program.Get(), &info) != 0)
        return errno;
    if (!IsOwnPrivateProgram(info))
        return EPERM;

    // Made before the fork: the child may not allocate.
    const std::vector<char*> argv = ArgumentVector(Arguments);
    // The child reports a failed start through this pipe; a start that
    // worked closes it unwritten (close-on-exec).
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return errno;
    TDescriptor reader(report[0]);
    TDescriptor writer(report[1]);
    const pid_t pid = ::fork();
    if (pid < 0)
        return errno;
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        ::setsid();
        ::signal(SIGPIPE, SIG_DFL);
        ::fexecve(program.Get(), argv.data(), environ);
        const int error = errno;
        [[maybe_unused]] const ssize_t written = ::write(writer.Get(), &error, sizeof error);
        ::_exit(127);
    }
    writer.Close();
    int error = 0;
    ssize_t got;
    while ((got = ::read(reader.Get(), &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof error)) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return error;
    }
    ProcessId = pid;
    return 0;
}

} // namespace platform
