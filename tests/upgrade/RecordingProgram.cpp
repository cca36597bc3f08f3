// Stands in for an earlier helper: writes "record" beside its own file (the
// file the system started, however it was named), holding each argument it
// was given, its argument zero first, one a line; renamed into place so it
// is seen whole or not at all. A compiled program, not a script: a script
// started from an open descriptor sees /dev/fd/N as its own name.

#include <cstdio>
#include <string>
#include <unistd.h>

#include <climits>

int main(int argc, char** argv)
{
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return 1;
    std::string folder(self, static_cast<std::size_t>(length));
    folder.erase(folder.rfind('/'));
    const std::string part = folder + "/record.part";
    std::FILE* file = std::fopen(part.c_str(), "w");
    if (!file)
        return 1;
    for (int i = 0; i < argc; ++i)
        std::fprintf(file, "%s\n", argv[i]);
    if (std::fclose(file) != 0)
        return 1;
    return std::rename(part.c_str(), (folder + "/record").c_str()) == 0 ? 0 : 1;
}
