#pragma once
// The record of a running download: which ".uTMP" files of the program's
// folder it has created or is about to create. It lies beside the program
// as "." <program name> DownloadRecordSuffix, under a lock the system holds
// for the downloading process (platform/RecordFileLock.h), and so says two
// things at once:
//  - while its lock is held, another window of the program is downloading:
//    a second download would overwrite or remove that one's files;
//  - once its lock is free, the download that wrote it crashed or was
//    killed, and the files it names are its leftovers, which nothing else
//    may install.
// Files the hand-over list names (journal::LoadHandOverList) belong to a
// helper and are never removed from here. Window-free.
//
//   Shopscope upgrade download 1
//   <download>        (one line per file, "<target>.uTMP")
//   end

#include "platform/RecordFileLock.h"

#include <string>
#include <vector>

inline constexpr char DownloadRecordSuffix[] = ".upgrade-download";

class TauDownloadRecord {
public:
    TauDownloadRecord() = default;
    // A download still recorded at destruction removes its files.
    ~TauDownloadRecord() { End(); }
    TauDownloadRecord(const TauDownloadRecord&) = delete;
    TauDownloadRecord& operator=(const TauDownloadRecord&) = delete;

    // "<folder>/.<name>.upgrade-download" for the program at ProgramPath.
    static std::string RecordPath(const std::string& ProgramPath);

    // Starts the record of a new download of the program at ProgramPath,
    // clearing away one that a crashed download left. Returns 0, EWOULDBLOCK
    // while another process downloads, or the errno of the write that failed.
    int Begin(const std::string& ProgramPath);
    // Notes Download (a file name in the program's folder) before its file
    // is created; a name noted before is not noted twice. Returns 0 or errno.
    int Add(const std::string& Download);
    // Ends the download: removes every file it noted that no hand-over list
    // names, then the record. Nothing when none is under way.
    void End();
    bool Active() const { return FLock.Held(); }
    const std::vector<std::string>& Downloads() const { return FDownloads; }

    // At a program's start: a record whose lock is free was left by a
    // download that crashed or was killed; the files it names (those of a
    // hand-over list excepted) and the record are removed. A record in use
    // is left alone. Never throws.
    static void RemoveAbandoned(const std::string& ProgramPath);

    static std::string Format(const std::vector<std::string>& Downloads);
    // False for text that is not a whole record, or that names anything but
    // a "<name>.uTMP" file of the folder itself.
    static bool Parse(const std::string& Text, std::vector<std::string>& Downloads);

private:
    std::string FProgramPath;
    std::vector<std::string> FDownloads;
    platform::TRecordFileLock FLock;
};

// Removes Downloads (file names in the folder of the program at
// ProgramPath), except those its hand-over list names.
void RemoveUnhandedDownloads(const std::string& ProgramPath, const std::vector<std::string>& Downloads);
