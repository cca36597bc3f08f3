#include "platform/RecordFileLock.h"

#include "platform/DescriptorIO.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace platform {

namespace {

// Returns 0 or errno; EWOULDBLOCK while another open file holds the lock.
int LockAtOnce(int Fd)
{
    while (::flock(Fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

bool SameFile(const struct stat& A, const struct stat& B)
{
    return A.st_dev == B.st_dev && A.st_ino == B.st_ino;
}

} // namespace

int TRecordFileLock::WriteAside(std::string_view Content, std::string& AsideName, int& Error) const
{
    AsideName = FPath + ".XXXXXX";
    // O_CLOEXEC: a program this process starts (the upgrade helper) must not
    // keep the lock alive after this process has gone.
    const int fd = ::mkostemp(AsideName.data(), O_CLOEXEC);
    if (fd < 0) {
        Error = errno;
        return -1;
    }
    Error = WriteWhole(fd, Content);
    if (Error == 0 && ::fsync(fd) != 0)
        Error = errno;
    // Nobody else knows the name yet: the lock is ours at once, and the
    // record is locked from the moment it carries the record's name.
    if (Error == 0)
        Error = LockAtOnce(fd);
    if (Error != 0) {
        ::close(fd);
        ::unlink(AsideName.c_str());
        return -1;
    }
    return fd;
}

bool TRecordFileLock::StillAtPath() const
{
    struct stat held {};
    struct stat named {};
    return FFd >= 0 && ::fstat(FFd, &held) == 0 && ::lstat(FPath.c_str(), &named) == 0 && SameFile(held, named);
}

int TRecordFileLock::Create(const std::string& Path, std::string_view Content)
{
    Release();
    FPath = Path;
    std::string aside;
    int error = 0;
    const int fd = WriteAside(Content, aside, error);
    if (fd < 0)
        return error;
    // A link, unlike a rename, never replaces a record that is already
    // there: two processes creating at once cannot both succeed.
    error = ::link(aside.c_str(), Path.c_str()) == 0 ? 0 : errno;
    ::unlink(aside.c_str());
    if (error != 0) {
        ::close(fd);
        return error;
    }
    FFd = fd;
    return 0;
}

int TRecordFileLock::TakeOver(const std::string& Path)
{
    Release();
    FPath = Path;
    // Each round that finds the record replaced or removed under it was
    // overtaken by its writer's own step; a handful is more than enough.
    for (int round = 0; round < 16; ++round) {
        const int fd = ::open(Path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return errno;
        if (const int error = LockAtOnce(fd); error != 0) {
            ::close(fd);
            return error;
        }
        FFd = fd;
        if (StillAtPath())
            return 0;
        ::close(std::exchange(FFd, -1));
    }
    return EAGAIN;
}

int TRecordFileLock::Read(std::string& Content) const
{
    Content.clear();
    if (FFd < 0)
        return EBADF;
    if (::lseek(FFd, 0, SEEK_SET) < 0)
        return errno;
    return ReadToEnd(FFd, [&Content](std::string_view Piece) {
        Content.append(Piece);
        return 0;
    });
}

int TRecordFileLock::Replace(std::string_view Content)
{
    if (FFd < 0)
        return EBADF;
    std::string aside;
    int error = 0;
    const int fd = WriteAside(Content, aside, error);
    if (fd < 0)
        return error;
    if (::rename(aside.c_str(), FPath.c_str()) != 0) {
        error = errno;
        ::close(fd);
        ::unlink(aside.c_str());
        return error;
    }
    // The old file's lock goes only now: whoever opened it meanwhile finds
    // it no longer at the record's name once it gets the lock.
    ::close(FFd);
    FFd = fd;
    return 0;
}

void TRecordFileLock::Remove()
{
    if (StillAtPath())
        ::unlink(FPath.c_str());
    Release();
}

void TRecordFileLock::Release()
{
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
}

} // namespace platform
