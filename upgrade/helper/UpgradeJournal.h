#pragma once
// The upgrade journal: what the helper is replacing in the program's folder,
// how far it got, and how the replacement ended. The helper and the program
// both read and write it through this unit, so the two cannot drift apart.
//
// The journal lives beside the program as "." <program name> JournalSuffix.
// It is plain text, one line per entry, fields separated by tabs (a tab, a
// line break and a backslash inside a field are written \t, \n and \\):
//
//   Shopscope upgrade journal 1
//   phase      planned | moved | restarted | confirmed | rolling-back | rolled-back
//   helper     <the helper's process id>
//   program    <the program's file name in the folder>
//   restart    <the restart text the program was started with; may be empty>
//   tries      <starts of the new version without the helper>  (only while
//              moved or restarted, and only once there was one)
//   move       <state> <download> <target> <backup>    (one line per file)
//   end
//
// Names are file names within the program's folder, never paths. A move's
// download is "<target>.uTMP"; its backup "<target>.uBAK", or empty when the
// target did not exist before (a new file). Its state is the last step the
// helper recorded: planned (nothing done), kept (the old target has its
// backup name as well), placed (the download was renamed onto the target).
//
// The journal is written aside, flushed and renamed over the old one, so it
// is always whole. While the helper works it holds the folder's lock
// (platform/FolderLock.h); a journal whose folder is not locked belongs to a
// helper that has ended or was killed, and Recover finishes its work.
//
// Every step on the program's files is one atomic call, and each is recorded
// after it happened, so whatever line a process is killed at:
//  - the target always exists (the backup is a second name made with a hard
//    link, then the download is renamed over the target), so the folder
//    holds a program that starts, old or new;
//  - a download that still exists was not placed; one that is gone was. Undo
//    and Complete go by that, so they can be repeated after being killed
//    themselves.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class TFolderLock;
}

namespace journal {

inline constexpr char JournalSuffix[] = ".upgrade-journal";
inline constexpr char BackupSuffix[] = ".uBAK";

// How long the helper waits for the restarted program to confirm its start;
// a new version that has not confirmed by then is taken for one that hangs
// and is stopped and undone.
inline constexpr int DefaultConfirmLimitMs = 60 * 1000;
// How many more starts of a new version that has not confirmed the program
// allows when the helper that watched its first start is gone (killed, the
// session ended, the power failed): the start after these puts the old
// version back before anything else runs.
inline constexpr int UnconfirmedStartLimit = 2;

enum class TPhase {
    jpPlanned,     // moves under way; undone if the helper is lost
    jpMoved,       // every file in place, the program not yet started
    jpRestarted,   // the new program was started; the helper waits for its confirmation
    jpConfirmed,   // the new program confirmed; backups may go
    jpRollingBack, // the helper is restoring the backups
    jpRolledBack,  // the backups are restored; the program has not told the user yet
};

enum class TMoveState { msPlanned, msKept, msPlaced };

struct TMove {
    std::string Source; // the download, "<target>.uTMP"
    std::string Target;
    std::string Backup; // "<target>.uBAK"; empty for a new file
    TMoveState State = TMoveState::msPlanned;
};

struct TJournal {
    TPhase Phase = TPhase::jpPlanned;
    int Helper = 0;
    std::string Program;
    std::string RestartText;
    // Starts of the new version that were not watched by the helper and
    // have not confirmed yet.
    int Tries = 0;
    std::vector<TMove> Moves;
};

// "<folder>/." <name> Suffix: where the upgrade keeps a note of the program
// at ProgramPath, hidden beside it.
std::string PathBesideProgram(const std::string& ProgramPath, std::string_view Suffix);
// "<folder>/.<name>.upgrade-journal" for the program at ProgramPath.
std::string JournalPath(const std::string& ProgramPath);
// The program's folder, ending in "/".
std::string FolderOf(const std::string& ProgramPath);
// Name is a "<target>.uTMP" file of the folder itself: nothing read from a
// note may name anything else to install or remove.
bool IsDownloadName(const std::string& Name);

std::string FormatJournal(const TJournal& Journal);
// False for text that is not a whole journal of this format, or that names
// anything outside the folder.
bool ParseJournal(const std::string& Text, TJournal& Journal);

// Returns 0, ENOENT when there is none, EBADMSG when it cannot be read.
int LoadJournal(const std::string& ProgramPath, TJournal& Journal);
// Written aside and renamed in. Returns 0 or errno.
int SaveJournal(const std::string& ProgramPath, const TJournal& Journal);
int RemoveJournal(const std::string& ProgramPath);

// ---- The hand-over list ------------------------------------------------------
// The exact set of files one download fetched and checked, written by the
// program beside itself right before it starts the helper, as
// "." <program name> HandOverSuffix:
//
//   Shopscope upgrade hand-over 1
//   file       <download>  <sha256>     (one line per file, in download order)
//   end
//
// <download> is "<target>.uTMP", a plain name in the program's folder;
// <sha256> the 64 lower-case hex digits of its content as the program
// stored and checked it. The helper installs these files and nothing else,
// each only while its content still has that hash: a ".uTMP" file that no
// list names (a download cut short, another window's) is never installed.
inline constexpr char HandOverSuffix[] = ".upgrade-handover";

struct THandedOverFile {
    std::string Download; // "<target>.uTMP"
    std::string Sha256;   // 64 lower-case hex digits
};

std::string HandOverListPath(const std::string& ProgramPath);
std::string FormatHandOverList(const std::vector<THandedOverFile>& Files);
// False for text that is not a whole list of this format, names anything
// outside the folder or without the download suffix, or has a malformed hash.
bool ParseHandOverList(const std::string& Text, std::vector<THandedOverFile>& Files);
// Written aside and renamed in. Returns 0 or errno.
int SaveHandOverList(const std::string& ProgramPath, const std::vector<THandedOverFile>& Files);
// Returns 0, ENOENT when there is none, EBADMSG when it cannot be read.
int LoadHandOverList(const std::string& ProgramPath, std::vector<THandedOverFile>& Files);
int RemoveHandOverList(const std::string& ProgramPath);
// Gives up a hand-over that no helper will carry out: removes the files its
// list names, then the list.
void DropHandOver(const std::string& ProgramPath);

// Called after each step of Undo and Complete with its name, so a test can
// end the process there; may be empty.
using TStepHook = std::function<void(const std::string& Step)>;

// What an Undo put back.
struct TUndone {
    bool AnyRestored = false;    // a new file had been in place and is gone again
    bool ProgramChanged = false; // among them the program's own file
};

// Puts every old file back, last move first: a kept or placed target gets
// its backup back by one rename, a new file is removed, and every download
// that was not placed is deleted (the upgrade it belonged to is abandoned).
// Notes in Undone what it restored. Returns 0 or the first errno; the other
// moves are undone all the same. Repeating it after any failure or
// interruption finishes the work.
int Undo(const std::string& ProgramPath, const TJournal& Journal, TUndone& Undone, const TStepHook& Step = {});
// Removes the backups of a finished replacement, then the journal; the
// journal stays when a backup could not be removed, so a later start tries
// again. Returns 0 or the first errno.
int Complete(const std::string& ProgramPath, const TJournal& Journal, const TStepHook& Step = {});

// True while a helper works on the program's folder. Otherwise takes the
// folder's lock into Lock (when the file system has locks; else judges by
// the helper's process id in the journal) and returns false.
bool HelperAtWork(const std::string& ProgramPath, platform::TFolderLock& Lock);

// What Recover found and did.
enum class TRecovery {
    rcNone,         // no journal
    rcHelperAtWork, // a live helper owns it: left alone
    rcUnreadable,   // a journal that cannot be read: left alone
    rcCompleted,    // confirmed: the new version kept, backups removed
    rcOnTrial,      // the new version has not confirmed and no helper watches:
                    // this start is one more try, counted; backups kept
    rcUndone,       // the replacement had not finished, or the new version
                    // failed or used up its tries: the old files put back
    rcRolledBack,   // an earlier rollback that the user has not been told of
    rcUndoFailed,   // putting the old files back failed: the journal stays,
                    // the next start tries again
};

struct TRecoveryResult {
    TRecovery Outcome = TRecovery::rcNone;
    bool ProgramChanged = false; // the program's own file was put back to the old one
    // Undone or rolled back: whether the new version had been in place (so
    // the user may have seen it fail), or nothing of it ever was.
    bool NewVersionWasInPlace = false;
    int Error = 0; // the first step that failed; the others ran
};

// Who finishes the journal of a helper that is gone.
enum class TRecoverer {
    rbProgramStart, // a start of the program, which may be the unconfirmed new version
    rbHelper,       // the helper of a newer upgrade: the program that handed
                    // over to it ran long enough to download, so it started
};

// Finishes the journal of a helper that is gone, the caller holding the
// folder's lock: confirmed -> Complete; moved or restarted -> Complete for
// the helper, a counted try at a program start (Undo once the tries are
// used up or cannot be counted); planned or rolling back -> Undo. After an
// Undo the journal is left as rolled back, for the program to tell the user
// once; when the Undo failed, as rolling back, to be tried again. A
// rolled-back journal is left as it is. Never throws.
TRecoveryResult Recover(const std::string& ProgramPath, TRecoverer By);

} // namespace journal
