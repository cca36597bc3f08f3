#include "platform/ProcessesOfFile.h"

#include <cctype>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace platform {

namespace {

struct TCloseFolder {
    void operator()(DIR* folder) const { ::closedir(folder); }
};

bool IsProcessEntry(const char* Name)
{
    if (!*Name)
        return false;
    for (; *Name; ++Name) {
        if (!std::isdigit(static_cast<unsigned char>(*Name)))
            return false;
    }
    return true;
}

} // namespace

std::vector<int> ProcessesRunningFile(const std::string& Path, int ExceptProcess)
{
    std::vector<int> processes;
    struct stat program {};
    if (::stat(Path.c_str(), &program) != 0)
        return processes;
    const std::unique_ptr<DIR, TCloseFolder> proc(::opendir("/proc"));
    if (!proc)
        return processes;
    while (const dirent* entry = ::readdir(proc.get())) {
        if (!IsProcessEntry(entry->d_name))
            continue;
        const int process = std::stoi(entry->d_name);
        if (process == ExceptProcess)
            continue;
        // stat follows /proc/<id>/exe to the file the process runs, also
        // when that file has since been renamed over or deleted (then it is
        // another file than Path's, which is right: it no longer runs Path).
        struct stat executable {};
        const std::string link = std::string("/proc/") + entry->d_name + "/exe";
        if (::stat(link.c_str(), &executable) == 0 && executable.st_dev == program.st_dev &&
            executable.st_ino == program.st_ino)
            processes.push_back(process);
    }
    return processes;
}

} // namespace platform
