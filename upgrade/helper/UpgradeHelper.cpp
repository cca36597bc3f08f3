#include "upgrade/helper/UpgradeHelper.h"

#include "platform/DetachedProcess.h"
#include "platform/ExecutableWait.h"
#include "platform/FileHash.h"
#include "platform/LogFile.h"

#include <algorithm>
#include <cerrno>
#include <thread>

namespace {

// While only the "text file busy" answer tells that the program runs (a
// process this user cannot see), and while the restarted program is
// watched: short enough that nothing waits noticeably, long enough that the
// wait costs next to no processor time.
constexpr std::chrono::milliseconds WaitPause {20};

const std::string Suffix = handover::DownloadSuffix;

bool EndsInExe(const std::string& Name)
{
    // Exactly "exe" in lower case: "SETUP.EXE" never takes a role.
    return Name.size() >= 3 && Name.compare(Name.size() - 3, 3, "exe") == 0;
}

std::string Quoted(const std::string& Path)
{
    return "\"" + Path + "\"";
}

std::string ProcessList(const std::vector<int>& Processes)
{
    std::string text;
    for (const int process : Processes)
        text += (text.empty() ? "" : ", ") + std::to_string(process);
    return text;
}

} // namespace

TUpgradeHelper::TUpgradeHelper(const handover::THandOver& HandOver, THelperSettings Settings, const THelperLog& Log)
    : FSettings(std::move(Settings))
    , FLog(Log)
    , FProgramPath(HandOver.ProgramPath)
    , FRestartText(HandOver.RestartText)
    , FSetupMode(HandOver.SetupMode)
{
}

int TUpgradeHelper::Run()
{
    if (!ReadProgramPath())
        return handover::ExitStepFailed;
    LockFolder();
    if (!WaitForProgram())
        return NotInstalled(handover::NotInstalledStillRunning, handover::ExitProgramRunning);
    Step("waited");
    FinishEarlierJournal();
    std::vector<TReplacement> plan;
    if (!PlanReplacements(plan))
        return NotInstalled(handover::NotInstalledNotWritten, handover::ExitStepFailed);
    if (!plan.empty()) {
        if (!WriteJournal(plan))
            return NotInstalled(handover::NotInstalledNotWritten, handover::ExitStepFailed);
        for (std::size_t i = 0; i < plan.size(); ++i) {
            // A half-replaced set of files may not run together: all or none.
            if (!PutInPlace(i, plan[i]))
                return NotInstalled(handover::NotInstalledNotWritten, handover::ExitRolledBack);
        }
        if (!SaveJournal(journal::TPhase::jpMoved))
            return NotInstalled(handover::NotInstalledNotWritten, handover::ExitRolledBack);
        Step("moved");
        if (!FSetupMode)
            return RestartAndConfirm();
        FinishJournal();
    }
    FLock.Unlock();
    const int started = StartProgram(RestartArguments());
    if (!FSavedProgramPath.empty())
        FinishSetup(started);
    return FAnyStepFailed ? handover::ExitStepFailed : handover::ExitDone;
}

bool TUpgradeHelper::ReadProgramPath()
{
    const std::size_t slash = FProgramPath.rfind('/');
    if (FProgramPath.empty() || FProgramPath.front() != '/' || slash + 1 == FProgramPath.size()) {
        StepFailed("no program to upgrade: " + Quoted(FProgramPath) + " is not the absolute path of a file");
        return false;
    }
    FFolder = FProgramPath.substr(0, slash + 1);
    FProgramFileName = FProgramPath.substr(slash + 1);
    return true;
}

void TUpgradeHelper::LockFolder()
{
    // Without locks (some network file systems) the journal's process id
    // tells the program that this helper is alive.
    if (const int error = FLock.Lock(FFolder, true))
        FLog.Line("could not lock " + Quoted(FFolder) + " (" + platform::ErrorText(error) +
                  "); going on without the lock");
}

bool TUpgradeHelper::WaitForProgram()
{
    // The program that started us is one of the processes of its file, so
    // its end is seen the moment it happens; a second window is another.
    const platform::TExecutableWaitResult wait =
        platform::WaitUntilNotRunning(FProgramPath, FSettings.WaitLimit, WaitPause, platform::OwnProcessId());
    if (wait.Outcome == platform::TExecutableWait::ewReleased)
        return true;
    StepFailed("gave up: " + Quoted(FProgramPath) + " was still running after " +
               std::to_string(FSettings.WaitLimit.count()) + " ms" +
               (wait.Running.empty() ? std::string() : " (process " + ProcessList(wait.Running) + ")") +
               ", so nothing was replaced");
    return false;
}

void TUpgradeHelper::FinishEarlierJournal()
{
    const journal::TRecoveryResult earlier = journal::Recover(JournalProgramPath(), journal::TRecoverer::rbHelper);
    if (earlier.Outcome == journal::TRecovery::rcUnreadable)
        StepFailed("could not read the earlier upgrade journal " + Quoted(journal::JournalPath(JournalProgramPath())) +
                   "; it is replaced");
    else if (earlier.Error)
        StepFailed("could not finish the earlier upgrade journal " + Quoted(journal::JournalPath(JournalProgramPath())) +
                   ": " + platform::ErrorText(earlier.Error));
}

bool TUpgradeHelper::PlanReplacements(std::vector<TReplacement>& Plan)
{
    Plan.clear();
    std::vector<journal::THandedOverFile> handedOver;
    const int error = journal::LoadHandOverList(JournalProgramPath(), handedOver);
    if (error == ENOENT)
        return true; // nothing was handed over: only the restart
    if (error != 0) {
        StepFailed("could not read the list of files to install " +
                   Quoted(journal::HandOverListPath(JournalProgramPath())) + ": " + platform::ErrorText(error));
        return false;
    }
    const std::string own = FProgramFileName + Suffix;
    FOwnReplacement = std::any_of(handedOver.begin(), handedOver.end(),
                                  [&own](const journal::THandedOverFile& file) { return file.Download == own; });
    for (const journal::THandedOverFile& file : handedOver)
        Plan.push_back(this->Plan(file));
    return true;
}

TReplacement TUpgradeHelper::Plan(const journal::THandedOverFile& File)
{
    std::string target = File.Download.substr(0, File.Download.size() - Suffix.size());
    platform::TReplaceRole role =
        target == FProgramFileName ? platform::TReplaceRole::rrProgram : platform::TReplaceRole::rrData;
    if (!FOwnReplacement && EndsInExe(target)) {
        if (FSetupMode) {
            FSavedProgramPath = FProgramPath;
            FProgramPath = FFolder + target;
        } else {
            target = FProgramFileName;
        }
        role = platform::TReplaceRole::rrProgram;
        FOwnReplacement = true;
    }
    return {FFolder + File.Download, FFolder + target, File.Sha256, role};
}

bool TUpgradeHelper::WriteJournal(const std::vector<TReplacement>& Plan)
{
    FJournal = {};
    FJournal.Helper = platform::OwnProcessId();
    FJournal.Program = FProgramFileName;
    FJournal.RestartText = FRestartText;
    for (const TReplacement& replacement : Plan) {
        journal::TMove move;
        move.Source = replacement.Source.substr(FFolder.size());
        move.Target = replacement.Target.substr(FFolder.size());
        if (platform::PathExists(replacement.Target))
            move.Backup = move.Target + journal::BackupSuffix;
        FJournal.Moves.push_back(move);
    }
    if (const int error = journal::SaveJournal(JournalProgramPath(), FJournal)) {
        StepFailed("could not write the upgrade journal " + Quoted(journal::JournalPath(JournalProgramPath())) + ": " +
                   platform::ErrorText(error) + "; nothing was replaced");
        return false;
    }
    FJournalWritten = true;
    // From here the journal names the files; a list left beside it would
    // have a later start remove them while they are being put in place.
    journal::RemoveHandOverList(JournalProgramPath());
    Step("planned");
    return true;
}

// The hidden and archive attributes of other systems have no meaning here;
// what matters is the permission bits, which ReplaceFile sets.
bool TUpgradeHelper::PutInPlace(std::size_t Index, const TReplacement& Replacement)
{
    journal::TMove& move = FJournal.Moves[Index];
    const std::string target = FFolder + move.Target;
    // Checked once more right before it counts: the file sat in a folder
    // others may write to between the download and now.
    const std::optional<platform::TSha256Digest> hash = platform::FileSha256(Replacement.Source);
    if (!hash || platform::Sha256Hex(*hash) != Replacement.Sha256) {
        StepFailed(Quoted(Replacement.Source) + (hash ? " is no longer the file that was downloaded" : " is gone") +
                   "; nothing of the upgrade is installed");
        return false;
    }
    Step("checked " + move.Target);
    if (!move.Backup.empty()) {
        if (const int error = platform::KeepBeside(target, FFolder + move.Backup)) {
            StepFailed("could not keep " + Quoted(target) + " as " + Quoted(FFolder + move.Backup) + ": " +
                       platform::ErrorText(error));
            return false;
        }
        Step("backup " + move.Target);
        move.State = journal::TMoveState::msKept;
        if (!SaveJournal(journal::TPhase::jpPlanned))
            return false;
        Step("kept " + move.Target);
    }
    if (const int error = platform::ReplaceFile(Replacement.Source, target, Replacement.Role)) {
        StepFailed("could not put " + Quoted(Replacement.Source) + " in place of " + Quoted(target) + ": " +
                   platform::ErrorText(error));
        return false;
    }
    Step("renamed " + move.Target);
    move.State = journal::TMoveState::msPlaced;
    if (!SaveJournal(journal::TPhase::jpPlanned))
        return false;
    Step("placed " + move.Target);
    return true;
}

void TUpgradeHelper::FinishJournal()
{
    if (const int error = journal::Complete(JournalProgramPath(), FJournal, [this](const std::string& name) { Step(name); }))
        StepFailed("could not remove the old files kept during the upgrade: " + platform::ErrorText(error));
}

int TUpgradeHelper::RestartAndConfirm()
{
    // Noted before the start, so a confirmation can never come first.
    if (!SaveJournal(journal::TPhase::jpRestarted))
        return NotInstalled(handover::NotInstalledNotWritten, handover::ExitRolledBack);
    Step("restarted");
    const int process = StartProgram(RestartArguments());
    if (process < 0)
        return RollBack();
    Step("started");
    switch (AwaitConfirmation(process)) {
    case TOutcome::ocConfirmed:
        FinishJournal();
        return FAnyStepFailed ? handover::ExitStepFailed : handover::ExitDone;
    case TOutcome::ocFailed:
        return RollBack();
    case TOutcome::ocTimedOut:
        break;
    }
    // A version that cannot show its window in this time hangs (a dead lock,
    // a library that blocks): the user could neither use it nor get back.
    StepFailed("the new version " + Quoted(FProgramPath) + " had not confirmed its start after " +
               std::to_string(FSettings.ConfirmLimit.count()) + " ms; stopping it and putting the old version back");
    if (const int error = platform::StopChild(process, FSettings.StopGrace))
        StepFailed("could not stop " + Quoted(FProgramPath) + ": " + platform::ErrorText(error));
    // It may have confirmed in its last moments: then it stays.
    journal::TJournal now;
    if (journal::LoadJournal(JournalProgramPath(), now) == 0 && now.Phase == journal::TPhase::jpConfirmed) {
        FinishJournal();
        return handover::ExitDone;
    }
    return RollBack();
}

TUpgradeHelper::TOutcome TUpgradeHelper::AwaitConfirmation(int Process)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + FSettings.ConfirmLimit;
    for (;;) {
        // The child's end first, the journal after: a confirmation written
        // before the program ended is then always seen.
        platform::TChildEnd end;
        const int error = platform::PollChild(Process, end);
        journal::TJournal now;
        if (journal::LoadJournal(JournalProgramPath(), now) == 0 && now.Phase == journal::TPhase::jpConfirmed)
            return TOutcome::ocConfirmed;
        if (error) {
            StepFailed("could not watch " + Quoted(FProgramPath) + ": " + platform::ErrorText(error));
            return TOutcome::ocFailed;
        }
        if (end.Ended) {
            // An exit status of 0 without a confirmation is no start either:
            // the program ends so only when its window never came up.
            StepFailed("the new version " + Quoted(FProgramPath) + " ended before it confirmed its start (" +
                       (end.Signalled ? "signal " : "exit status ") + std::to_string(end.Code) +
                       "); putting the old version back");
            return TOutcome::ocFailed;
        }
        if (Clock::now() >= deadline)
            return TOutcome::ocTimedOut;
        std::this_thread::sleep_for(WaitPause);
    }
}

int TUpgradeHelper::RollBack()
{
    // Undo goes by the files themselves, so it is right also where these
    // notes cannot be written; the old program finds whatever the journal
    // says finished already.
    SaveJournal(journal::TPhase::jpRollingBack);
    Step("rolling back");
    journal::TUndone undone;
    if (const int error =
            journal::Undo(JournalProgramPath(), FJournal, undone, [this](const std::string& name) { Step(name); }))
        StepFailed("could not put every old file back: " + platform::ErrorText(error));
    else if (SaveJournal(journal::TPhase::jpRolledBack))
        Step("rolled back");
    // Set-up mode: the set-up program was never run; the program itself is
    // what starts again.
    if (!FSavedProgramPath.empty()) {
        FProgramPath = FSavedProgramPath;
        FSavedProgramPath.clear();
    }
    // Unlocked first: the old program finds the journal finished and tells
    // the user.
    FLock.Unlock();
    StartProgram({});
    return handover::ExitRolledBack;
}

int TUpgradeHelper::NotInstalled(const char* Reason, int ExitCode)
{
    if (FJournalWritten) {
        journal::TUndone undone;
        if (const int error = journal::Undo(JournalProgramPath(), FJournal, undone,
                                            [this](const std::string& name) { Step(name); })) {
            // The journal stays, for the program's start to try again.
            StepFailed("could not put every old file back: " + platform::ErrorText(error));
        } else {
            journal::RemoveJournal(JournalProgramPath());
        }
    }
    // Whatever was handed over and is not named by the journal (whose Undo
    // removed every download it had not placed) goes: no later helper may
    // find it.
    journal::DropHandOver(JournalProgramPath());
    if (!FSavedProgramPath.empty()) {
        FProgramPath = FSavedProgramPath;
        FSavedProgramPath.clear();
    }
    FLock.Unlock();
    StartProgram({std::string(handover::NotInstalledParameter) + Reason});
    return ExitCode;
}

bool TUpgradeHelper::SaveJournal(journal::TPhase Phase)
{
    FJournal.Phase = Phase;
    if (const int error = journal::SaveJournal(JournalProgramPath(), FJournal)) {
        StepFailed("could not update the upgrade journal " + Quoted(journal::JournalPath(JournalProgramPath())) + ": " +
                   platform::ErrorText(error));
        return false;
    }
    return true;
}

std::string TUpgradeHelper::JournalProgramPath() const
{
    return FFolder + FProgramFileName;
}

void TUpgradeHelper::Step(const std::string& Name) const
{
    if (FSettings.OnStep)
        FSettings.OnStep(Name);
}

int TUpgradeHelper::StartProgram(const std::vector<std::string>& Arguments)
{
    std::vector<std::string> command {FProgramPath};
    command.insert(command.end(), Arguments.begin(), Arguments.end());
    int process = -1;
    if (const int error = platform::StartInOwnSession(command, process)) {
        StepFailed("could not start " + Quoted(FProgramPath) + ": " + platform::ErrorText(error));
        return -1;
    }
    return process;
}

std::vector<std::string> TUpgradeHelper::RestartArguments() const
{
    if (FRestartText.empty())
        return {};
    return {FRestartText};
}

void TUpgradeHelper::FinishSetup(int SetupProcess)
{
    // The set-up program is our own child, so its end is known exactly; it
    // need not be a binary whose file stays busy while it runs.
    if (SetupProcess > 0) {
        if (const int error = platform::WaitForChild(SetupProcess))
            StepFailed("could not wait for " + Quoted(FProgramPath) + ": " + platform::ErrorText(error));
    }
    // A set-up program that removed itself has done this step for us.
    if (const int error = platform::RemoveFile(FProgramPath); error && error != ENOENT)
        StepFailed("could not delete " + Quoted(FProgramPath) + ": " + platform::ErrorText(error));
    FProgramPath = FSavedProgramPath;
    StartProgram(RestartArguments());
}

void TUpgradeHelper::StepFailed(const std::string& What)
{
    FAnyStepFailed = true;
    FLog.Line(What);
}
