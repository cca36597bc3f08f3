#pragma once
// The hand-over between the program and its upgrade helper. The program's
// launching side builds the helper's arguments with these functions and the
// helper reads them back with ReadHandOver, so the two ends cannot drift
// apart. Plain C++: no Qt, no system calls.
//
// The protocol:
//  - The program writes the helper to disk as HelperFileName and starts it
//    with HelperCommand: its own executable's full path as one argument
//    (so blanks, quotes, "+" and any other character survive) and the
//    hand-over parameter "+" RestartParams <method digit> as the second.
//  - Right before, the program lists the files it downloaded and checked,
//    with their SHA-256, in the hand-over list (UpgradeJournal.h).
//  - The helper waits until no process runs from the program's file (the
//    program that started it, and any other window of it), puts each listed
//    "<name>" DownloadSuffix file in place of "<name>" while its hash still
//    matches, keeping each old file beside it and noting every step in the
//    upgrade journal, and starts the program again with RestartParams alone
//    as its one argument; the method digit is the helper's, not the
//    program's.
//  - The restarted program confirms that it started (ConfirmStarted, once
//    its window has been up for a few seconds); the helper then removes the
//    old files and the journal. If it ends before confirming, by a signal or
//    with any exit status, 0 included, or has not confirmed within the
//    helper's limit (it is then stopped), the helper puts the old files back
//    and starts the program without RestartParams; the journal, left as
//    "rolled back", lets that program tell the user once.
//  - When the helper installs nothing (the program did not close in time, the
//    folder could not be written, a file had changed), it removes the
//    handed-over files and starts the program with NotInstalledParameter and
//    the reason as its one argument.
//  - With method digit 1 the first downloaded file whose name ends in "exe"
//    is a set-up program: the helper runs it (with RestartParams as its one
//    argument), waits for it to end and deletes it, then restarts the
//    program.

#include <string>
#include <vector>

namespace handover {

// The name the helper is written to disk under, and the resource that
// carries its executable inside the program.
inline constexpr char HelperFileName[] = "Upgrader3.exe";
inline constexpr char HelperResourceName[] = "AUUPG";
// The suffix of a downloaded file waiting to be put in place.
inline constexpr char DownloadSuffix[] = ".uTMP";

// The upgrade methods that reach the helper; the values are the method
// digits and those of the upgrade component's umSelfUpgrade and
// umUseExternalSetup.
inline constexpr int MethodSelfUpgrade = 0;
inline constexpr int MethodExternalSetup = 1;

// How long the helper waits for the program (and every other process of its
// file) to close before it gives up and installs nothing.
inline constexpr int DefaultWaitLimitMs = 5 * 60 * 1000;

// When the helper installs nothing, it starts the old program with one
// argument: NotInstalledParameter followed by the reason, so that program
// tells the user why the upgrade it downloaded did not take.
inline constexpr char NotInstalledParameter[] = "/upgradenotinstalled:";
// The program, or another process of its file, was still running at the
// helper's limit.
inline constexpr char NotInstalledStillRunning[] = "running";
// The folder could not be written (a full disk, a read-only folder), or a
// handed-over file was missing or no longer what was downloaded and checked.
inline constexpr char NotInstalledNotWritten[] = "unwritten";

// The helper's exit codes.
inline constexpr int ExitDone = 0;          // everything done (or the information shown)
inline constexpr int ExitStepFailed = 1;    // a step failed, was logged and skipped
inline constexpr int ExitProgramRunning = 2; // the program did not close in time; nothing installed
inline constexpr int ExitRolledBack = 3;     // the new version did not start or confirm (or a file could not
                                             // be put in place): the old files are back, the old program started

// "+" RestartParams <digit of Method>, e.g. "+/afterupgrade0". Throws
// std::invalid_argument for a method other than the two above.
std::string HandOverParameter(const std::string& RestartParams, int Method);

// The command that starts the helper, each element one argument, none
// quoted: { HelperPath, ProgramPath, Parameter }.
std::vector<std::string> HelperCommand(const std::string& HelperPath, const std::string& ProgramPath,
                                       const std::string& Parameter);

// What the helper was told.
struct THandOver {
    std::string ProgramPath; // the program's executable file
    std::string RestartText; // RestartParams: the restarted program's one argument (none when empty)
    bool SetupMode = false;  // the method digit is MethodExternalSetup
};

// Reads the helper's arguments (its own path excluded). Two arguments, the
// second beginning with "+", are the path and the parameter exactly as given.
// Any other shape comes from a starter that did not keep the path whole: the
// arguments are joined with single blanks, and the hand-over parameter is the
// part from the last argument (but the first) that begins with "+"; without
// one, everything is the program path. The method digit is the parameter's
// last character when that is "0" or "1".
THandOver ReadHandOver(const std::vector<std::string>& Arguments);

} // namespace handover
