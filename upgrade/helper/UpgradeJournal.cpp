/*
 * Reads and writes the upgrade journal and the hand-over list as tab-separated text lines between
 * a fixed header line and an "end" line, and carries out recovery from the journal. The format
 * functions escape every field. The parse functions split lines, unescape them, and reject any
 * text that is not whole or that names something outside the program's folder, so Load returns
 * EBADMSG rather than a partial result. Save goes through platform::WriteFileAside, and each
 * Remove deletes the aside copy as well as the file. Undo and Complete act on the named files by
 * which of them still exist, and Recover chooses between them by the journal's phase.
 */
#include "upgrade/helper/UpgradeJournal.h"

#include "platform/DetachedProcess.h"
#include "platform/FileReplace.h"
#include "platform/FolderLock.h"
#include "upgrade/helper/HandOver.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <new>
#include <string_view>

namespace journal {

namespace {

// ParseJournal rejects text whose first line is not exactly this.
constexpr char Header[] = "Shopscope upgrade journal 1";
constexpr char HandOverHeader[] = "Shopscope upgrade hand-over 1";

// Indexed by TPhase value. FormatJournal indexes by the enum and ParseJournal casts the found
// index back to it, so the order must match the enum.
constexpr std::array<const char*, 6> PhaseNames {"planned", "moved", "restarted", "confirmed", "rolling-back",
                                                 "rolled-back"};
// Indexed by TMoveState value, in the enum's order, for the same casts in both directions.
constexpr std::array<const char*, 3> StateNames {"planned", "kept", "placed"};

// A field never keeps a raw tab or line break, so it cannot be mistaken for a field separator or a
// line end. For example, a field holding a, tab, b is written as a, backslash, t, b.
std::string Escaped(const std::string& Field)
{
    std::string text;
    for (const char c : Field) {
        switch (c) {
        case '\\': text += "\\\\"; break;
        case '\t': text += "\\t"; break;
        case '\n': text += "\\n"; break;
        default: text += c;
        }
    }
    return text;
}

// Fails on a backslash at the end of Text, or on one followed by anything but a backslash, t or n,
// so a damaged line is rejected rather than read loosely. On failure Field holds only the part
// decoded so far.
bool Unescaped(const std::string& Text, std::string& Field)
{
    Field.clear();
    for (std::size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] != '\\') {
            Field += Text[i];
            continue;
        }
        if (++i == Text.size())
            return false;
        switch (Text[i]) {
        case '\\': Field += '\\'; break;
        case 't': Field += '\t'; break;
        case 'n': Field += '\n'; break;
        default: return false;
        }
    }
    return true;
}

// Fields of one line, unescaped.
bool Split(const std::string& Line, std::vector<std::string>& Fields)
{
    // Splits on raw tabs before unescaping, which works because Escaped leaves no raw tab inside a
    // field. There is always at least one field: an empty line gives one empty field, and "a"
    // followed by a tab gives "a" and "".
    Fields.clear();
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = Line.find('\t', start);
        std::string field;
        if (!Unescaped(Line.substr(start, tab == std::string::npos ? std::string::npos : tab - start), field))
            return false;
        Fields.push_back(std::move(field));
        if (tab == std::string::npos)
            return true;
        start = tab + 1;
    }
}

// Index is set even when nothing matches (it then equals N), so callers may use it only when true
// is returned.
template <std::size_t N>
bool Lookup(const std::array<const char*, N>& Names, const std::string& Name, int& Index)
{
    const auto found = std::find_if(Names.begin(), Names.end(), [&](const char* n) { return Name == n; });
    Index = static_cast<int>(found - Names.begin());
    return found != Names.end();
}

// A name within the folder: recovery must never reach outside it.
bool IsPlainName(const std::string& Name)
{
    // Rejects empty names, "." and "..", any slash and any embedded NUL, so the folder joined with
    // Name stays directly inside the folder.
    return !Name.empty() && Name != "." && Name != ".." && Name.find('/') == std::string::npos &&
           Name.find('\0') == std::string::npos;
}

// Upper-case hex digits are rejected, so the hash must match exactly as written.
bool IsSha256Hex(const std::string& Text)
{
    return Text.size() == 64 &&
           std::all_of(Text.begin(), Text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The lines of a text whose every line ends in a line break.
bool Lines(const std::string& Text, std::vector<std::string>& Result)
{
    // Empty text gives no lines and succeeds; the callers' line-count checks then reject it.
    Result.clear();
    std::size_t start = 0;
    while (start < Text.size()) {
        const std::size_t end = Text.find('\n', start);
        if (end == std::string::npos)
            return false; // cut short
        Result.push_back(Text.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

// Accepts only text that is wholly a decimal int. from_chars fails on empty text, a leading space
// or a plus sign, and it reports out-of-range values; trailing characters leave stop short of the
// end.
bool ReadNumber(const std::string& Text, int& Value)
{
    const auto [stop, error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    return error == std::errc() && stop == Text.data() + Text.size();
}

// A move line has exactly five fields: the key, the state name, then source, target and backup.
// The backup may be empty, for a file that did not exist before.
bool ParseMove(const std::vector<std::string>& Fields, TMove& Move)
{
    int state = 0;
    if (Fields.size() != 5 || !Lookup(StateNames, Fields[1], state))
        return false;
    // The cast is in range because Lookup found the name in StateNames.
    Move = {Fields[2], Fields[3], Fields[4], static_cast<TMoveState>(state)};
    return IsPlainName(Move.Source) && IsPlainName(Move.Target) && (Move.Backup.empty() || IsPlainName(Move.Backup));
}

// Removing what is already gone is no failure: Undo and Complete repeat.
int Removed(const std::string& Path)
{
    const int error = platform::RemoveFile(Path);
    return error == ENOENT ? 0 : error;
}

// Keeps only the first nonzero error, so a caller can go on with its remaining steps and still
// report the earliest failure.
void Note(int& First, int Error)
{
    if (First == 0)
        First = Error;
}

void Call(const TStepHook& Step, const std::string& Name)
{
    if (Step)
        Step(Name);
}

} // namespace

std::string FolderOf(const std::string& ProgramPath)
{
    // A path without a slash is taken as relative to the current folder, giving "./". Otherwise
    // the result runs up to and including the last slash, e.g. "/opt/app/run" gives "/opt/app/".
    const std::size_t slash = ProgramPath.rfind('/');
    return slash == std::string::npos ? std::string("./") : ProgramPath.substr(0, slash + 1);
}

// For example, "/opt/app/run" with ".upgrade-journal" gives "/opt/app/.run.upgrade-journal", and a
// bare "run" gives "./.run.upgrade-journal".
std::string PathBesideProgram(const std::string& ProgramPath, std::string_view Suffix)
{
    const std::size_t slash = ProgramPath.rfind('/');
    const std::string name = slash == std::string::npos ? ProgramPath : ProgramPath.substr(slash + 1);
    return FolderOf(ProgramPath) + "." + name + std::string(Suffix);
}

std::string JournalPath(const std::string& ProgramPath)
{
    return PathBesideProgram(ProgramPath, JournalSuffix);
}

// Name must be longer than the suffix, so the bare suffix alone is not a download name.
bool IsDownloadName(const std::string& Name)
{
    const std::string_view suffix = handover::DownloadSuffix;
    return IsPlainName(Name) && Name.size() > suffix.size() &&
           std::string_view(Name).substr(Name.size() - suffix.size()) == suffix;
}

std::string FormatJournal(const TJournal& Journal)
{
    std::string text = std::string(Header) + "\n";
    // Journal.Phase must be one of the enum's values, since it indexes PhaseNames directly.
    text += std::string("phase\t") + PhaseNames[static_cast<std::size_t>(Journal.Phase)] + "\n";
    text += "helper\t" + std::to_string(Journal.Helper) + "\n";
    text += "program\t" + Escaped(Journal.Program) + "\n";
    text += "restart\t" + Escaped(Journal.RestartText) + "\n";
    // Written only where it counts, so a rolled-back journal reads the same
    // to a program built before the count existed.
    if (Journal.Tries > 0 && (Journal.Phase == TPhase::jpMoved || Journal.Phase == TPhase::jpRestarted))
        text += "tries\t" + std::to_string(Journal.Tries) + "\n";
    // Moves are written in vector order, which Undo walks backwards and Complete forwards.
    for (const TMove& move : Journal.Moves) {
        text += std::string("move\t") + StateNames[static_cast<std::size_t>(move.State)] + "\t" +
                Escaped(move.Source) + "\t" + Escaped(move.Target) + "\t" + Escaped(move.Backup) + "\n";
    }
    // The closing "end" line lets a parser tell a whole file from one cut off right after a
    // complete line.
    return text + "end\n";
}

bool ParseJournal(const std::string& Text, TJournal& Journal)
{
    // Journal is reset first, so on failure it holds whatever was parsed before the bad line, not
    // the caller's old value.
    Journal = {};
    std::vector<std::string> lines;
    // Six lines is the least a valid journal can have: the header, the four required keys and
    // "end". The tries and move lines are optional.
    if (!Lines(Text, lines) || lines.size() < 6 || lines.front() != Header || lines.back() != "end")
        return false;
    bool phase = false, helper = false, program = false, restart = false, tries = false;
    std::vector<std::string> fields;
    // Walks only the lines between the header and "end". Each key other than "move" may appear
    // once; a repeated key, an unknown key, a bad value or an extra field invalidates the whole
    // text.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        if (!Split(lines[i], fields))
            return false;
        const std::string& key = fields.front();
        if (key == "move") {
            TMove move;
            if (!ParseMove(fields, move))
                return false;
            Journal.Moves.push_back(std::move(move));
            continue;
        }
        if (fields.size() != 2)
            return false;
        int index = 0;
        // A phase name not found in the table falls through to the final else and fails.
        if (key == "phase" && !phase && Lookup(PhaseNames, fields[1], index)) {
            Journal.Phase = static_cast<TPhase>(index);
            phase = true;
        } else if (key == "helper" && !helper) {
            helper = ReadNumber(fields[1], Journal.Helper);
            if (!helper)
                return false;
        } else if (key == "tries" && !tries) {
            // Journals of helpers built before the count have none: 0.
            tries = ReadNumber(fields[1], Journal.Tries) && Journal.Tries >= 0;
            if (!tries)
                return false;
        } else if (key == "program" && !program && IsPlainName(fields[1])) {
            Journal.Program = fields[1];
            program = true;
        } else if (key == "restart" && !restart) {
            Journal.RestartText = fields[1];
            restart = true;
        } else {
            return false;
        }
    }
    // The tries line is optional; each of the other four keys must have appeared.
    return phase && helper && program && restart;
}

int LoadJournal(const std::string& ProgramPath, TJournal& Journal)
{
    std::string text;
    if (const int error = platform::ReadWholeFile(JournalPath(ProgramPath), text))
        return error;
    // A read error is passed on unchanged; only a parse failure becomes EBADMSG.
    return ParseJournal(text, Journal) ? 0 : EBADMSG;
}

int SaveJournal(const std::string& ProgramPath, const TJournal& Journal)
{
    // The file is written with mode 0644.
    return platform::WriteFileAside(JournalPath(ProgramPath), FormatJournal(Journal), 0644);
}

int RemoveJournal(const std::string& ProgramPath)
{
    // A writer killed before its rename leaves its aside copy.
    Removed(platform::AsidePath(JournalPath(ProgramPath)));
    // Only the removal of the journal itself is reported; the aside copy's result is ignored.
    return Removed(JournalPath(ProgramPath));
}

std::string HandOverListPath(const std::string& ProgramPath)
{
    return PathBesideProgram(ProgramPath, HandOverSuffix);
}

std::string FormatHandOverList(const std::vector<THandedOverFile>& Files)
{
    std::string text = std::string(HandOverHeader) + "\n";
    for (const THandedOverFile& file : Files)
        text += "file\t" + Escaped(file.Download) + "\t" + Escaped(file.Sha256) + "\n";
    return text + "end\n";
}

bool ParseHandOverList(const std::string& Text, std::vector<THandedOverFile>& Files)
{
    Files.clear();
    std::vector<std::string> lines;
    // Two lines, the header and "end", make a valid empty list.
    if (!Lines(Text, lines) || lines.size() < 2 || lines.front() != HandOverHeader || lines.back() != "end")
        return false;
    std::vector<std::string> fields;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        // Every inner line must be a file line with a download name and a lower-case hash; one bad
        // line rejects the whole list.
        if (!Split(lines[i], fields) || fields.size() != 3 || fields[0] != "file" || !IsDownloadName(fields[1]) ||
            !IsSha256Hex(fields[2]))
            return false;
        Files.push_back({fields[1], fields[2]});
    }
    return true;
}

int SaveHandOverList(const std::string& ProgramPath, const std::vector<THandedOverFile>& Files)
{
    return platform::WriteFileAside(HandOverListPath(ProgramPath), FormatHandOverList(Files), 0644);
}

int LoadHandOverList(const std::string& ProgramPath, std::vector<THandedOverFile>& Files)
{
    std::string text;
    if (const int error = platform::ReadWholeFile(HandOverListPath(ProgramPath), text))
        return error;
    return ParseHandOverList(text, Files) ? 0 : EBADMSG;
}

int RemoveHandOverList(const std::string& ProgramPath)
{
    Removed(platform::AsidePath(HandOverListPath(ProgramPath)));
    return Removed(HandOverListPath(ProgramPath));
}

void DropHandOver(const std::string& ProgramPath)
{
    std::vector<THandedOverFile> files;
    // An unreadable or missing list removes no downloads, and errors are ignored throughout; the
    // list and its aside copy are removed either way.
    if (LoadHandOverList(ProgramPath, files) == 0) {
        const std::string folder = FolderOf(ProgramPath);
        for (const THandedOverFile& file : files)
            platform::RemoveFile(folder + file.Download);
    }
    RemoveHandOverList(ProgramPath);
}

int Undo(const std::string& ProgramPath, const TJournal& Journal, TUndone& Undone, const TStepHook& Step)
{
    const std::string folder = FolderOf(ProgramPath);
    int first = 0;
    // Decides each move by which files exist, not by its recorded State, so a repeated run carries
    // on where an interrupted one stopped.
    for (auto move = Journal.Moves.rbegin(); move != Journal.Moves.rend(); ++move) {
        if (platform::PathExists(folder + move->Source)) {
            // Never placed: the target is the old file; its backup, if
            // made, is only a second name for it.
            if (!move->Backup.empty()) {
                // The backup's aside copy is removed too; that removal's error is not noted.
                Removed(platform::AsidePath(folder + move->Backup));
                Note(first, Removed(folder + move->Backup));
            }
            Note(first, Removed(folder + move->Source));
        } else if (!move->Backup.empty()) {
            // Placed: the backup goes back over the new file. A backup that
            // is gone was restored by an earlier, interrupted Undo.
            if (platform::PathExists(folder + move->Backup)) {
                // A single rename puts the old file back over the new one, so the target is never
                // missing.
                const int error = platform::RenameOver(folder + move->Backup, folder + move->Target);
                Note(first, error);
                if (error == 0) {
                    Undone.AnyRestored = true;
                    Undone.ProgramChanged = Undone.ProgramChanged || move->Target == Journal.Program;
                }
            }
        } else if (platform::PathExists(folder + move->Target)) {
            const int error = Removed(folder + move->Target);
            Note(first, error);
            Undone.AnyRestored = Undone.AnyRestored || error == 0;
        }
        // The hook runs after every move, whichever branch was taken.
        Call(Step, "restored " + move->Target);
    }
    return first;
}

int Complete(const std::string& ProgramPath, const TJournal& Journal, const TStepHook& Step)
{
    const std::string folder = FolderOf(ProgramPath);
    int first = 0;
    // Moves without a backup (new files) need no work here. The aside copy of each backup is
    // removed as well, but its error is not noted.
    for (const TMove& move : Journal.Moves) {
        if (!move.Backup.empty()) {
            Removed(platform::AsidePath(folder + move.Backup));
            Note(first, Removed(folder + move.Backup));
            Call(Step, "removed " + move.Backup);
        }
    }
    // The journal goes last, and only once every backup has gone: until then
    // it still says where the backups are.
    if (first == 0)
        first = RemoveJournal(ProgramPath);
    return first;
}

bool HelperAtWork(const std::string& ProgramPath, platform::TFolderLock& Lock)
{
    // A zero result means the lock is now held in Lock, so no helper is at work.
    const int error = Lock.Lock(FolderOf(ProgramPath), false);
    if (error == 0)
        return false;
    if (error == EWOULDBLOCK)
        return true;
    // No locks on this file system: the helper's process id must do.
    TJournal journal;
    // On any other lock error the journal decides: with no readable journal, no helper is taken to
    // be at work.
    return LoadJournal(ProgramPath, journal) == 0 && platform::ProcessExists(journal.Helper);
}

namespace {

void UndoAndNote(const std::string& ProgramPath, TJournal& Journal, TRecoveryResult& Result)
{
    // Works on a copy set to rolling back with tries reset, so the caller's Journal keeps its
    // original phase for the NewVersionWasInPlace test below.
    journal::TJournal rollingBack = Journal;
    rollingBack.Phase = TPhase::jpRollingBack;
    rollingBack.Tries = 0;
    // Noted first where it can be; the undo goes by the files themselves, so
    // it is right also when this note could not be written (a full disk).
    Result.Error = SaveJournal(ProgramPath, rollingBack);
    TUndone restored;
    const int undone = Undo(ProgramPath, rollingBack, restored);
    Result.ProgramChanged = restored.ProgramChanged;
    // A journal already rolling back had the new version in place (its
    // restores may all have happened before this run).
    Result.NewVersionWasInPlace = restored.AnyRestored || Journal.Phase != TPhase::jpPlanned;
    // After a failed undo the journal stays saved as rolling back, so the next Recover takes the
    // rolling-back branch and undoes again.
    if (undone != 0) {
        // Said as it is: not rolled back. The journal stays for the next try.
        Result.Outcome = TRecovery::rcUndoFailed;
        Result.Error = undone;
        return;
    }
    Result.Outcome = TRecovery::rcUndone;
    rollingBack.Phase = TPhase::jpRolledBack;
    // A failure to save the rolled-back phase is kept only if no earlier error was noted; the
    // outcome stays rcUndone.
    Note(Result.Error, SaveJournal(ProgramPath, rollingBack));
}

} // namespace

TRecoveryResult Recover(const std::string& ProgramPath, TRecoverer By)
{
    TRecoveryResult result;
    // Only std::bad_alloc is caught. It yields ENOMEM, and Outcome keeps whatever had been set
    // before the failure.
    try {
        TJournal journal;
        const int error = LoadJournal(ProgramPath, journal);
        // No journal means rcNone with no error.
        if (error == ENOENT)
            return result;
        if (error != 0) {
            result.Outcome = TRecovery::rcUnreadable;
            result.Error = error;
            return result;
        }
        switch (journal.Phase) {
        case TPhase::jpConfirmed:
            result.Outcome = TRecovery::rcCompleted;
            result.Error = Complete(ProgramPath, journal);
            break;
        case TPhase::jpMoved:
        case TPhase::jpRestarted:
            // The helper of a newer upgrade treats moved and restarted like confirmed and keeps
            // the new version.
            if (By == TRecoverer::rbHelper) {
                result.Outcome = TRecovery::rcCompleted;
                result.Error = Complete(ProgramPath, journal);
                break;
            }
            // Nobody saw the new version confirm: it stays on trial, its
            // backups kept, for a limited number of starts. A try that cannot
            // be counted (a full disk) could repeat without end: undone.
            if (journal.Tries < UnconfirmedStartLimit) {
                ++journal.Tries;
                // The counted try must be saved. If the save fails, the code falls through to the
                // undo, which replaces result.Error.
                result.Error = SaveJournal(ProgramPath, journal);
                if (result.Error == 0) {
                    result.Outcome = TRecovery::rcOnTrial;
                    break;
                }
            }
            UndoAndNote(ProgramPath, journal, result);
            break;
        case TPhase::jpPlanned:
        case TPhase::jpRollingBack:
            UndoAndNote(ProgramPath, journal, result);
            break;
        case TPhase::jpRolledBack:
            result.Outcome = TRecovery::rcRolledBack;
            // The journal is left as it is and is reported as having had the new version in place.
            result.NewVersionWasInPlace = true;
            break;
        }
    } catch (const std::bad_alloc&) {
        result.Error = ENOMEM;
    }
    return result;
}

} // namespace journal
