#include "upgrade/auDownloadRecord.h"

#include "platform/FileReplace.h"
#include "upgrade/helper/UpgradeJournal.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace {

constexpr char Header[] = "Shopscope upgrade download 1";
constexpr char Footer[] = "end";

// Takes the record a crashed download left, if that is what lies at Path:
// removes its files and it. Returns 0 when it did (or there was none),
// EWOULDBLOCK while its download runs, or errno.
int ClearAbandoned(const std::string& ProgramPath)
{
    platform::TRecordFileLock lock;
    const int error = lock.TakeOver(TauDownloadRecord::RecordPath(ProgramPath));
    if (error == ENOENT)
        return 0;
    if (error != 0)
        return error;
    std::string text;
    std::vector<std::string> downloads;
    // A record that cannot be read names nothing we may remove; it goes all
    // the same, or it would stand in the way of every later download.
    if (lock.Read(text) == 0 && TauDownloadRecord::Parse(text, downloads))
        RemoveUnhandedDownloads(ProgramPath, downloads);
    lock.Remove();
    return 0;
}

} // namespace

std::string TauDownloadRecord::RecordPath(const std::string& ProgramPath)
{
    return journal::PathBesideProgram(ProgramPath, DownloadRecordSuffix);
}

std::string TauDownloadRecord::Format(const std::vector<std::string>& Downloads)
{
    std::string text = std::string(Header) + "\n";
    for (const std::string& download : Downloads)
        text += download + "\n";
    return text + Footer + "\n";
}

bool TauDownloadRecord::Parse(const std::string& Text, std::vector<std::string>& Downloads)
{
    Downloads.clear();
    std::string_view rest = Text;
    bool first = true;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos)
            return false; // cut short
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        if (first) {
            if (line != Header)
                return false;
            first = false;
        } else if (line == Footer) {
            return rest.empty();
        } else if (journal::IsDownloadName(std::string(line))) {
            Downloads.emplace_back(line);
        } else {
            return false;
        }
    }
    return false;
}

int TauDownloadRecord::Begin(const std::string& ProgramPath)
{
    End();
    FProgramPath = ProgramPath;
    const std::string path = RecordPath(ProgramPath);
    // Each round that finds a record either meets a live download (ends
    // here) or clears a dead one and tries again; only a record that keeps
    // coming back between the two steps runs out of rounds.
    for (int round = 0; round < 4; ++round) {
        const int error = FLock.Create(path, Format({}));
        if (error != EEXIST)
            return error;
        if (const int cleared = ClearAbandoned(ProgramPath); cleared != 0)
            return cleared;
    }
    return EWOULDBLOCK;
}

int TauDownloadRecord::Add(const std::string& Download)
{
    if (!Active())
        return EBADF;
    if (std::find(FDownloads.begin(), FDownloads.end(), Download) != FDownloads.end())
        return 0;
    std::vector<std::string> downloads = FDownloads;
    downloads.push_back(Download);
    if (const int error = FLock.Replace(Format(downloads)); error != 0)
        return error;
    FDownloads = std::move(downloads);
    return 0;
}

void TauDownloadRecord::End()
{
    if (!Active())
        return;
    try {
        RemoveUnhandedDownloads(FProgramPath, FDownloads);
    } catch (...) {
        // No memory for a path: the record stays, and the next start clears
        // the files it names once our lock is gone.
        FLock.Release();
        FDownloads.clear();
        return;
    }
    FLock.Remove();
    FDownloads.clear();
}

void TauDownloadRecord::RemoveAbandoned(const std::string& ProgramPath)
{
    try {
        ClearAbandoned(ProgramPath);
    } catch (...) {
        // Left for the next start.
    }
}

void RemoveUnhandedDownloads(const std::string& ProgramPath, const std::vector<std::string>& Downloads)
{
    std::vector<journal::THandedOverFile> handedOver;
    journal::LoadHandOverList(ProgramPath, handedOver);
    const std::string folder = journal::FolderOf(ProgramPath);
    for (const std::string& download : Downloads) {
        const bool handed = std::any_of(handedOver.begin(), handedOver.end(),
                                        [&](const journal::THandedOverFile& f) { return f.Download == download; });
        if (!handed)
            platform::RemoveFile(folder + download);
    }
}
