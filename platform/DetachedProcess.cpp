/*
 * Starts, watches and stops child programs through POSIX process calls. StartInOwnSession spawns
 * with TSpawnAttributes, so the child leads its own session and group. The id it returns is what
 * PollChild, WaitForChild and StopChild take, and each of them reaps the child once it has ended.
 * ReplaceProcess runs another program in this process instead.
 */
#include "platform/DetachedProcess.h"

#include <cerrno>
#include <csignal>
#include <thread>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

// POSIX_SPAWN_SETSID gives the child a new session, and SETSIGDEF with SIGPIPE resets that signal
// to default in it, since an ignored disposition would otherwise survive the exec.
class TSpawnAttributes {
public:
    TSpawnAttributes()
    {
        ::posix_spawnattr_init(&FAttributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        ::posix_spawnattr_setsigdefault(&FAttributes, &defaults);
        ::posix_spawnattr_setflags(&FAttributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF);
    }
    ~TSpawnAttributes() { ::posix_spawnattr_destroy(&FAttributes); }
    TSpawnAttributes(const TSpawnAttributes&) = delete;
    TSpawnAttributes& operator=(const TSpawnAttributes&) = delete;

    const posix_spawnattr_t* Get() const { return &FAttributes; }

private:
    posix_spawnattr_t FAttributes;
};

} // namespace

std::vector<char*> ArgumentVector(const std::vector<std::string>& Arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : Arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // posix_spawn and execv find the end of the list by this null pointer.
    argv.push_back(nullptr);
    return argv;
}

int StartInOwnSession(const std::vector<std::string>& Arguments, int& ProcessId)
{
    // Every failing path leaves ProcessId at -1.
    ProcessId = -1;
    if (Arguments.empty())
        return EINVAL;
    const std::vector<char*> argv = ArgumentVector(Arguments);
    const TSpawnAttributes attributes;
    pid_t pid = -1;
    // glibc reports a failed exec here rather than in the child.
    const int error = ::posix_spawn(&pid, argv.front(), nullptr, attributes.Get(), argv.data(), environ);
    if (error == 0)
        ProcessId = pid;
    return error;
}

int WaitForChild(int ProcessId)
{
    int status = 0;
    // Only EINTR is retried; any other error, such as ECHILD for a child already reaped, is
    // returned.
    while (::waitpid(ProcessId, &status, 0) < 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

int PollChild(int ProcessId, TChildEnd& End)
{
    End = {};
    int status = 0;
    pid_t ended;
    while ((ended = ::waitpid(ProcessId, &status, WNOHANG)) < 0) {
        if (errno != EINTR)
            return errno;
    }
    // With WNOHANG, 0 means the child still runs, so End stays all false.
    if (ended == 0)
        return 0;
    End.Ended = true;
    End.Signalled = WIFSIGNALED(status);
    End.Code = End.Signalled ? WTERMSIG(status) : WEXITSTATUS(status);
    return 0;
}

int StopChild(int ProcessId, std::chrono::milliseconds Grace)
{
    if (ProcessId <= 0)
        return EINVAL;
    // The child leads a session of its own, so its group is its id.
    if (::kill(-ProcessId, SIGTERM) != 0)
        ::kill(ProcessId, SIGTERM);
    // With Grace of 0 the loop never runs, and the group gets SIGKILL at once.
    const auto deadline = std::chrono::steady_clock::now() + Grace;
    TChildEnd end;
    while (std::chrono::steady_clock::now() < deadline) {
        if (const int error = PollChild(ProcessId, end))
            return error;
        // PollChild has already reaped the child here, so only the rest of its group is killed.
        if (end.Ended) {
            // What it started may linger without it.
            ::kill(-ProcessId, SIGKILL);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (::kill(-ProcessId, SIGKILL) != 0)
        ::kill(ProcessId, SIGKILL);
    // After SIGKILL this blocks until the child is reaped.
    return WaitForChild(ProcessId);
}

int ReplaceProcess(const std::vector<std::string>& Arguments)
{
    if (Arguments.empty())
        return EINVAL;
    const std::vector<char*> argv = ArgumentVector(Arguments);
    ::execv(argv.front(), argv.data());
    // execv returns only when it failed.
    return errno;
}

int OwnProcessId()
{
    return static_cast<int>(::getpid());
}

bool ProcessExists(int ProcessId)
{
    // Signal 0 only checks the process; EPERM means it exists but belongs to another user.
    return ProcessId > 0 && (::kill(ProcessId, 0) == 0 || errno == EPERM);
}

void IgnoreBrokenPipes()
{
    ::signal(SIGPIPE, SIG_IGN);
}

} // namespace platform
