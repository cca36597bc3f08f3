#pragma once
// A small record file that names what its writer is doing, held under an
// exclusive advisory lock for as long as the writer lives. The system
// releases the lock when the writer ends however it ends, so a record whose
// lock is free was left by a process that crashed or was killed, and its
// finder may act on what it says.
//
// The record is never rewritten in place: each new content is written into
// a file of its own, locked, and renamed over the record, so the record is
// always whole and always locked while its writer lives. A process that
// took the lock of a file that has meanwhile been renamed over or removed
// notices it and looks again.

#include <string>
#include <string_view>

namespace platform {

class TRecordFileLock {
public:
    TRecordFileLock() = default;
    ~TRecordFileLock() { Release(); }
    TRecordFileLock(const TRecordFileLock&) = delete;
    TRecordFileLock& operator=(const TRecordFileLock&) = delete;

    // Makes the record at Path with Content, whole and locked from its first
    // moment. Returns 0, EEXIST when a record is there already (locked or
    // not), or the errno of the step that failed (nothing is left then).
    int Create(const std::string& Path, std::string_view Content);
    // Takes the lock of the record already at Path, to act on a record its
    // writer left. Returns 0, ENOENT when there is none, EWOULDBLOCK while a
    // live process holds it, or errno.
    int TakeOver(const std::string& Path);
    // The held record's whole content. Returns 0 or errno.
    int Read(std::string& Content) const;
    // Puts Content in place of the held record in one rename, keeping the
    // lock. Returns 0 or errno; the record is unchanged on failure.
    int Replace(std::string_view Content);
    // Removes the held record and releases its lock.
    void Remove();
    // Releases the lock and leaves the record where it is.
    void Release();
    bool Held() const { return FFd >= 0; }

private:
    // Writes Content into a new file beside FPath, locked; its descriptor
    // and name, or -1 with errno in Error.
    int WriteAside(std::string_view Content, std::string& AsideName, int& Error) const;
    // The held descriptor is still the file at FPath.
    bool StillAtPath() const;

    std::string FPath;
    int FFd = -1;
};

} // namespace platform
