#include "platform/ExecutableWait.h"

#include "platform/ProcessesOfFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// O_NONBLOCK: a FIFO at Path must not make the open itself block.
int TryOpenForWriting(const std::string& Path)
{
    int fd;
    while ((fd = ::open(Path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) < 0 && errno == EINTR) {
    }
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

// Process file descriptors of the processes still there; a process that has
// already gone gives none.
class TProcessHandles {
public:
    explicit TProcessHandles(const std::vector<int>& Processes)
    {
        for (const int process : Processes) {
            const int fd = static_cast<int>(::syscall(SYS_pidfd_open, process, 0));
            if (fd >= 0)
                FPolls.push_back({fd, POLLIN, 0});
        }
    }
    ~TProcessHandles()
    {
        for (const pollfd& p : FPolls)
            ::close(p.fd);
    }
    TProcessHandles(const TProcessHandles&) = delete;
    TProcessHandles& operator=(const TProcessHandles&) = delete;

    // Polls until each has ended or Deadline has passed; true when all ended.
    bool WaitUntil(Clock::time_point Deadline)
    {
        for (;;) {
            std::erase_if(FPolls, [](const pollfd& p) {
                if (!(p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)))
                    return false;
                ::close(p.fd);
                return true;
            });
            if (FPolls.empty())
                return true;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            for (pollfd& p : FPolls)
                p.revents = 0;
            if (::poll(FPolls.data(), FPolls.size(), static_cast<int>(std::min<long long>(left, 1 << 30))) < 0 &&
                errno != EINTR)
                return false;
        }
    }

private:
    std::vector<pollfd> FPolls;
};

} // namespace

TExecutableWaitResult WaitUntilNotRunning(const std::string& Path, std::chrono::milliseconds Limit,
                                          std::chrono::milliseconds Pause, int ExceptProcess)
{
    const Clock::time_point deadline = Clock::now() + Limit;
    TExecutableWaitResult result;
    for (;;) {
        result.Running = ProcessesRunningFile(Path, ExceptProcess);
        if (!result.Running.empty()) {
            // New ones may have started meanwhile: looked for again after.
            TProcessHandles handles(result.Running);
            if (!handles.WaitUntil(deadline)) {
                result.Outcome = TExecutableWait::ewTimedOut;
                return result;
            }
            continue;
        }
        result.OpenError = TryOpenForWriting(Path);
        if (result.OpenError != ETXTBSY) {
            result.Outcome = TExecutableWait::ewReleased;
            return result;
        }
        // Busy, with no process in sight: another user's.
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            result.Outcome = TExecutableWait::ewTimedOut;
            return result;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(Pause, deadline - now));
    }
}

} // namespace platform
