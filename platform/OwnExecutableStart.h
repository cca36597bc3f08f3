#pragma once
// Starting a program file that this process did not just write, such as a
// helper an earlier run left in a shared temporary folder: only a file this
// user owns and nobody else may change is started, and it is the very file
// that was checked. A name checked and then started by name could be
// swapped for a link to anything in between by another local user.

#include <string>
#include <vector>

namespace platform {

// Opens Arguments[0] without following a link, checks on the open file that
// it is a regular file of this user, not writable by group or others and
// runnable by its owner, and starts that open file in a session of its own
// (as StartInOwnSession) with Arguments as its argument list. Returns 0 and
// the child's process id; ELOOP for a link, EPERM for a file that fails the
// checks, or the errno of the open or the start.
int StartOwnExecutableInOwnSession(const std::vector<std::string>& Arguments, int& ProcessId);

} // namespace platform
