#pragma once
// Which processes run a given program file. An upgrade may not replace the
// program's files while any of them runs: a second window of the program
// keeps the old files in use just as the window that downloaded does.

#include <string>
#include <vector>

namespace platform {

// The ids of the processes whose executable is the file at Path (the same
// file, whatever name it was started by), ExceptProcess left out. Processes
// this user may not inspect (another user's) are not seen; a process that
// has ended but was not yet reaped is not counted. Empty when Path names no
// file.
std::vector<int> ProcessesRunningFile(const std::string& Path, int ExceptProcess);

} // namespace platform
