/*
 * Reads an Access file into a new archive under a working name, then renames that archive over the
 * Access file. The reading runs in a child process, so a crash on a damaged file ends only the
 * child and reaches the caller as an error. The child reports through messages tagged by their
 * first letter and through its exit status, which ReadWhole turns into progress calls, a list of
 * what was left out, or an exception. TakeTheArchivesPlace is for after a successful ReadWhole;
 * until it has renamed the file, the destructor removes the working archive.
 */
#include "conversion/AccessArchiveReading.h"

#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>

#include "ado/ArchiveFileSystem.h"
#include "archive/AccessArchive.h"
#include "conversion/UserTexts.h"
#include "import/ArchiveImport.h"
#include "platform/ChildProcess.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Quoted.h"
#include "platform/RunSignals.h"
#include "platform/SystemError.h"

namespace kp::conversion {
namespace {

// Appended to the full path, so the working file lies in the Access file's own folder and the
// final rename stays within one file system.
constexpr const char* kWorkingSuffix = ".conversione";

// What the child tells: a table begun ('p', its number and the count), a thing left out ('n'), the
// error that stopped it ('e', its number and description).
constexpr char kProgress = 'p';
constexpr char kLeftOut = 'n';
constexpr char kFailure = 'e';

// Exit statuses of the child. An end with none of these, such as death by a signal, is reported by
// ReadWhole as a possibly damaged file.
constexpr int kReadWhole = 0;
constexpr int kStopped = 1;
constexpr int kInterrupted = 3;

// What the reader left out: the objects of each kind that an archive cannot hold on one line, with
// their names, then every other thing, a line each.
std::vector<std::string> LeftOutLines(const jet::Catalog& catalog, const jet::ImportReport& report) {
    std::vector<std::string> lines;
    // Keeps the kinds in the order first met, which the map, sorted by key, would lose. Objects A
    // and B of one kind K give the single line "K: A, B".
    std::vector<std::string> kinds;
    std::map<std::string, std::string> names;
    std::set<std::string> objectLines;
    for (const jet::OtherObject& object : catalog.otherObjects) {
        std::string& list = names[object.kind];
        if (list.empty()) kinds.push_back(object.kind);
        list += (list.empty() ? "" : ", ") + object.Named();
        objectLines.insert(object.kind + " " + object.Named());
    }
    for (const std::string& kind : kinds) lines.push_back(kind + ": " + names[kind]);
    // The report may name the same objects again as kind and name; those are skipped, being
    // already in the grouped lines.
    for (const std::string& line : report.notCarried)
        if (objectLines.count(line) == 0) lines.push_back(line);
    return lines;
}

// Exceptions cannot cross into the parent process, so each expected one becomes an exit status,
// with a message first when there is an error to describe.
int ReadInChild(const std::string& accessPath, const std::string& workingPath,
                const MaintenanceAccount& account, const ChildMessages& messages) {
    try {
        const jet::Source source(accessPath);
        const auto tables = std::to_string(source.GetCatalog().tables.size());
        const jet::ImportReport report =
            ImportIntoArchive(source, workingPath, account, [&](const ImportProgress& progress) {
                // Only a report with no rows yet is passed on, and it counts the tables before the
                // current one: starting table 3 of 20 sends "p2 20".
                if (progress.rows == 0)
                    messages.Send(kProgress + std::to_string(progress.tableNumber - 1) + " " + tables);
            });
        // Brings the count to its full value, since the last table's own start reported one less.
        messages.Send(kProgress + tables + " " + tables);
        for (const std::string& line : LeftOutLines(source.GetCatalog(), report))
            messages.Send(kLeftOut + line);
        return kReadWhole;
    } catch (const Error& error) {
        messages.Send(kFailure + std::to_string(error.Number()) + " " + error.what());
        return kStopped;
    } catch (const Interrupted&) {
        return kInterrupted;
    }
}

}  // namespace

AccessArchiveReading::AccessArchiveReading(const std::string& accessPath)
    : AccessArchiveReading(accessPath, accessPath + kWorkingSuffix) {}

AccessArchiveReading::AccessArchiveReading(const std::string& accessPath, const std::string& workingPath)
    : accessPath_(accessPath), workingPath_(workingPath) {
    // What a run killed before its end left.
    Remove();
}

AccessArchiveReading::~AccessArchiveReading() {
    // After the rename the working name no longer holds this object's file.
    if (!inPlace_) Remove();
}

std::vector<std::string> AccessArchiveReading::ReadWhole(
    const MaintenanceAccount& account, const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
    std::vector<std::string> leftOut;
    std::optional<Error> failure;
    // The second function runs on the child's messages here in the parent. A failure is stored,
    // not thrown from there, so that the child's end is known and its files are removed first.
    const ChildEnd end = RunInChild(
        [&](const ChildMessages& messages) {
            return ReadInChild(accessPath_, workingPath_, account, messages);
        },
        [&](std::string_view message) {
            if (message.empty()) return;
            const std::string text(message.substr(1));
            if (message[0] == kLeftOut) leftOut.push_back(text);
            if (message[0] == kFailure) {
                // Only the first blank separates, so the description may contain others: "75 Disco
                // pieno" gives 75 and "Disco pieno".
                const std::size_t blank = text.find(' ');
                failure.emplace(std::stol(text.substr(0, blank)), text.substr(blank + 1));
            }
            if (message[0] == kProgress && progress) {
                const std::size_t blank = text.find(' ');
                progress(std::stoull(text.substr(0, blank)), std::stoull(text.substr(blank + 1)));
            }
        });
    if (end.ExitedWith(kReadWhole)) return leftOut;
    // A child that did not end by itself had no time to remove what it made.
    Remove();
    // A signal received by this process comes before whatever the child reported, as the same
    // interruption may have stopped both.
    DeferredSignals::ThrowIfReceived();
    if (end.ExitedWith(kInterrupted))
        throw Error(ErrorNumber::FileError,
                    "La lettura del file Access " + Quoted(accessPath_) + " è stata interrotta.");
    if (failure) throw *failure;
    throw Error(ErrorNumber::FileError, "La lettura del file Access " + Quoted(accessPath_) +
                                            " si è fermata: il file è forse danneggiato.");
}

void AccessArchiveReading::TakeTheArchivesPlace() {
    // The contents must be on disk before the name changes, or a power cut could leave the Access
    // file replaced by an incomplete archive.
    FlushFile(workingPath_);
    if (std::rename(workingPath_.c_str(), accessPath_.c_str()) != 0) {
        RaiseSystemError("Impossibile dare all'archivio convertito " + Quoted(workingPath_) + " il nome " +
                             Quoted(accessPath_),
                         errno);
    }
    inPlace_ = true;
    // Flushing the folder makes the rename itself last through a power cut.
    FlushFolder(FolderOf(accessPath_));
}

// Must not throw: it runs in the destructor and just before ReadWhole raises its own error.
void AccessArchiveReading::Remove() noexcept {
    ado::RemoveArchiveAndJournal(workingPath_);
    RemoveUnfinishedArchive(workingPath_);
}

// Judges by the lock file beside the archive at the moment of the call, and returns quietly when
// there is none.
void RefuseAnAccessArchiveHeldOpen(const std::string& archivePath) {
    if (const auto lock = AccessLockFileBeside(archivePath))
        throw Error(ErrorNumber::FileInUse, AccessArchiveHeldOpenMessage(archivePath, *lock));
}

}  // namespace kp::conversion
