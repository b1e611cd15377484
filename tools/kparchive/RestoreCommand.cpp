#include "tools/kparchive/RestoreCommand.h"

#include <filesystem>
#include <iostream>

#include "conversion/ArchiveRestore.h"
#include "conversion/BackupNames.h"
#include "conversion/ConvertedArchive.h"
#include "platform/Quoted.h"
#include "tools/kparchive/ArchiveFile.h"
#include "tools/kparchive/ConsoleLines.h"
#include "tools/kparchive/DatedBackups.h"
#include "tools/kparchive/ReadableArchive.h"

namespace kp::tools {
namespace {

constexpr const char* kCopyLabel = "Copia";

// The backup, opened and judged under the archive's lock: the same file as the archive, one that
// is not whole, and one that is itself converted are refused, and the archive stays as it was. An
// Access backup is judged as the conversion reads it, whole, and copied without a read lock: no
// connection is returned for it.
std::shared_ptr<ado::Connection> JudgedBackup(const std::string& archive, const std::string& backup,
                                              ConsoleLines& lines) {
    std::error_code error;
    if (std::filesystem::equivalent(archive, backup, error))
        throw InputRefused(Quoted(archive) + " e " + Quoted(backup) + " sono lo stesso file.");
    const ReadableArchive copy(OpenArchiveFile(backup, ArchiveOpening::ReadOnly));
    lines.Show("Verifica della copia di backup " + Quoted(backup));
    try {
        conversion::CheckCompleteArchive(*copy.Connection(), Quoted(backup));
    } catch (const Error& damaged) {
        throw InputRefused(damaged.Description() + " L'archivio " + Quoted(archive) + " resta com'era.");
    }
    if (conversion::IsConvertedArchive(copy.Connection())) {
        lines.EndLine();
        throw InputRefused(ConvertedBackupRefusal(archive, backup));
    }
    return copy.IsAccessArchive() ? nullptr : copy.Connection();
}

}  // namespace

ExitStatus RunRestore(const std::vector<std::string>& arguments) {
    CommandLine line(arguments, {{"--progress", false}});
    const std::vector<std::string>& paths = line.Paths(1, 2);
    const std::string& archive = paths[0];
    const std::string backup = paths.size() > 1 ? paths[1] : conversion::BackupPath(archive);
    ConsoleLines lines(line.Has("--progress"));

    std::optional<std::string> previous;
    try {
        previous = conversion::RestoreArchive(
            archive, backup, [&] { return JudgedBackup(archive, backup, lines); },
            {[&](std::uint64_t copied, std::uint64_t total) { lines.ShowShare(kCopyLabel, copied, total); },
             [&] { lines.Show("Copia scritta su disco"); }});
    } catch (...) {
        lines.EndLine();
        throw;
    }
    lines.EndLine();
    std::cout << "Archivio ripristinato: " << Quoted(archive) << " contiene ora la copia di backup "
              << Quoted(backup) << ".\n";
    if (previous)
        std::cout << "L'archivio che c'era prima è stato spostato in " << Quoted(*previous) << ".\n";
    else
        std::cout << "Prima in " << Quoted(archive) << " non c'era nessun archivio.\n";
    return kExitSuccess;
}

}  // namespace kp::tools
