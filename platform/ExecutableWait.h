#pragma once
// Waiting until no process runs an executable file. The processes seen
// running it are watched through process file descriptors, so their end is
// known the moment it happens; Linux's "text file busy" answer to an open of
// the file for writing then tells of any process this user cannot see. A
// read-only file, or a file system that never answers "text file busy",
// still waits for every process it can see.

#include <chrono>
#include <string>
#include <vector>

namespace platform {

enum class TExecutableWait {
    ewReleased, // no process runs the file any more (or there is no such file)
    ewTimedOut, // still running when the limit had passed
};

struct TExecutableWaitResult {
    TExecutableWait Outcome = TExecutableWait::ewReleased;
    std::vector<int> Running; // when timed out: the processes seen running it last
    int OpenError = 0;        // errno of the last open for writing; 0 when it succeeded
};

// Waits up to Limit. Sleeps in poll while processes it sees run the file,
// and tries the open every Pause only while the file is busy with none in
// sight, so the wait costs next to no processor time. ExceptProcess (this
// process, say) is not waited for.
TExecutableWaitResult WaitUntilNotRunning(const std::string& Path, std::chrono::milliseconds Limit,
                                          std::chrono::milliseconds Pause, int ExceptProcess);

} // namespace platform
