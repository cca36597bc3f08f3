#pragma once
// The upgrade helper's run: once the program (and every other process of its
// file) has closed, put the files the program handed over in place and start
// the program again (in set-up mode, run the downloaded set-up program
// first), then wait for the new version to confirm that it started and put
// the old files back if it does not. One function per step; a step that
// fails is logged. Every file is put in place with one rename and every step
// is noted in the upgrade journal (UpgradeJournal.h) before the next, so
// killing the helper at any point leaves a program that starts and a journal
// that says how to finish or undo the replacement; a note that cannot be
// written (a full disk) undoes what was done, since an untrue journal would
// later undo a good upgrade or keep a bad one.

#include "platform/FileReplace.h"
#include "platform/FolderLock.h"
#include "upgrade/helper/HandOver.h"
#include "upgrade/helper/HelperLog.h"
#include "upgrade/helper/UpgradeJournal.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// One handed-over file and the file it replaces.
struct TReplacement {
    std::string Source; // <folder><name>.uTMP
    std::string Target; // <folder><name>, or the program's file by the "exe" rule
    std::string Sha256; // what the program downloaded and checked
    platform::TReplaceRole Role = platform::TReplaceRole::rrData;
};

struct THelperSettings {
    // How long the program and every other process of its file have to close.
    std::chrono::milliseconds WaitLimit {handover::DefaultWaitLimitMs};
    // How long the restarted new version has to confirm its start.
    std::chrono::milliseconds ConfirmLimit {journal::DefaultConfirmLimitMs};
    // How long a new version that did not confirm has between SIGTERM and
    // SIGKILL.
    std::chrono::milliseconds StopGrace {3000};
    // Called with the name of each step as it is reached (see
    // TUpgradeHelper::Step); tests end the helper there. Unset in the
    // program's own helper.
    std::function<void(const std::string& Step)> OnStep;
};

class TUpgradeHelper {
public:
    TUpgradeHelper(const handover::THandOver& HandOver, THelperSettings Settings, const THelperLog& Log);

    // Runs the steps in order; returns one of handover's Exit... codes.
    int Run();

private:
    // Refuses a path that does not name a file by an absolute path: the
    // helper then touches nothing.
    bool ReadProgramPath();
    // Holds the folder's lock from here to the end, so the program can tell
    // a working helper's journal and hand-over from those of a killed one.
    void LockFolder();
    // False when the program, or another process of its file, still runs
    // after the wait limit.
    bool WaitForProgram();
    // Finishes the journal of an earlier helper that was killed.
    void FinishEarlierJournal();
    // The handed-over files in the program's order, each with its target. In
    // set-up mode this also picks the set-up program. False when the list
    // cannot be read; no list is an empty plan.
    bool PlanReplacements(std::vector<TReplacement>& Plan);
    TReplacement Plan(const journal::THandedOverFile& File);
    // Notes the plan in the journal before anything moves, then drops the
    // hand-over list, which the journal now stands for. False when the
    // journal cannot be written: then nothing may move.
    bool WriteJournal(const std::vector<TReplacement>& Plan);
    // Checks the download's hash, keeps the old target under its backup
    // name, then renames the download over it; each step noted. False when a
    // file could not be put in place or a note not written.
    bool PutInPlace(std::size_t Index, const TReplacement& Replacement);
    // No rollback once the set-up program runs, which changes files on its
    // own: the journal's work ends with the moves.
    void FinishJournal();
    // Normal mode: starts the new version and waits for its confirmation.
    int RestartAndConfirm();
    enum class TOutcome { ocConfirmed, ocFailed, ocTimedOut };
    TOutcome AwaitConfirmation(int Process);
    // The new version was started and did not take: puts the old files back
    // and starts the old program without the restart text; the journal is
    // left as rolled back for it to tell.
    int RollBack();
    // Nothing of the upgrade may stay: undoes any move (by the journal, when
    // it was written), removes the handed-over files, and starts the old
    // program with the reason, which it tells the user.
    int NotInstalled(const char* Reason, int ExitCode);
    // False when the note could not be written.
    bool SaveJournal(journal::TPhase Phase);
    // The program's own path, which names the journal also while
    // FProgramPath names the set-up program.
    std::string JournalProgramPath() const;
    // Names a step for the tests' hook. The steps, in order: "waited" (the
    // program has closed, nothing touched); "planned" (journal written);
    // per file "checked <target>" (its hash matched), "backup <target>" (the
    // old file has its backup name, not yet noted), "kept <target>" (noted),
    // "renamed <target>" (the download is the target, not yet noted),
    // "placed <target>" (noted); "moved"; "restarted" (noted, the program
    // not yet started); "started" (the new version runs); after a
    // confirmation "removed <backup>" per backup; on a rollback "rolling
    // back", "restored <target>" per file, last file first, and "rolled
    // back" (noted, the old program not yet started).
    void Step(const std::string& Name) const;
    // Starts the program path with Arguments; returns the process id, or -1
    // when the start failed.
    int StartProgram(const std::vector<std::string>& Arguments);
    // The restart text as the restarted program's one argument (none when
    // empty).
    std::vector<std::string> RestartArguments() const;
    // Set-up mode, after the set-up program was started as SetupProcess: wait
    // for it, delete it, and start the program itself.
    void FinishSetup(int SetupProcess);
    void StepFailed(const std::string& What);

    THelperSettings FSettings;
    platform::TFolderLock FLock;
    journal::TJournal FJournal;
    bool FJournalWritten = false;
    const THelperLog& FLog;
    std::string FProgramPath;
    std::string FRestartText;
    bool FSetupMode = false;
    std::string FFolder;          // the program's folder, ending in "/"
    std::string FProgramFileName; // the program's file name within FFolder
    // A handed-over file already has the program's role (or the set-up
    // program's), so no further "exe" file takes it.
    bool FOwnReplacement = false;
    // Set-up mode: the program's path while FProgramPath names the set-up
    // program; empty when no set-up program was picked.
    std::string FSavedProgramPath;
    bool FAnyStepFailed = false;
};
