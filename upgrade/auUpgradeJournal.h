#pragma once
// The program's side of the upgrade journal (upgrade/helper/UpgradeJournal.h):
// finishing or undoing a replacement that the helper could not finish, and
// confirming that an upgraded program has started. Window-free.
//
// The program calls, in this order:
//  1. RecoverAtStart(), first thing at every start, before any library of
//     its own is set up. When RunOldVersion is set, it replaces itself with
//     the program file (the old version is back in it); otherwise it shows,
//     before its window, message 34 once when TellRolledBack is set, 38 when
//     TellNotInstalled is, and 39 when RecoveryFailed is.
//  2. ConfirmStarted(), once its main window is shown and its event loop has
//     run for a few seconds, and also when the user closes that shown window
//     sooner: the helper takes an upgraded program that ends without having
//     confirmed, even with exit status 0, for one that could not start, and
//     a new version that has not confirmed within a few starts is undone.

#include "upgrade/helper/UpgradeJournal.h"

#include <string>

struct TUpgradeRecovery {
    journal::TRecovery Outcome = journal::TRecovery::rcNone;
    // The last upgrade did not take (the helper rolled it back, or it was
    // interrupted and undone now) and the user has not been told: message 34
    // when the new version had been in place, message 38 when nothing of it
    // ever was (the helper was stopped before its first move).
    bool TellRolledBack = false;
    bool TellNotInstalled = false;
    // This process runs a new version whose file has just been put back to
    // the old one: the old version must run instead. The journal stays as
    // rolled back, so the old version tells the user.
    bool RunOldVersion = false;
    // Putting the old files back failed; the journal stays and the next start
    // tries again. Nothing was rolled back as far as the user should know.
    bool RecoveryFailed = false;
};

// With no journal beside the program: nothing but the removal of a hand-over
// that no helper took up (its list and the files it names). With a helper
// still at work on the folder: nothing. Otherwise finishes what the helper
// left, as journal::Recover says for a program start. A rollback is reported
// once and the journal removed. Never throws.
TUpgradeRecovery RecoverAtStart(const std::string& ProgramPath);
// For the running program's own file.
TUpgradeRecovery RecoverAtStart();

// Confirms that the upgraded program at ProgramPath started. While the
// helper waits, notes the confirmation in the journal for it, and the helper
// removes the backups and the journal; when the helper is gone (killed, or
// the session ended), removes them itself. Returns true when a waiting
// upgrade was confirmed; false when there was none to confirm. Never throws.
bool ConfirmStarted(const std::string& ProgramPath);
// For the running program's own file.
bool ConfirmStarted();
