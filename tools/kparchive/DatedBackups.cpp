/*
 * Finds the dated backups beside an archive and says what each one is. DatedBackupsOf derives the
 * plain backup name, collects the folder's entries that are dated forms of it, sorts them and has
 * VersionOf open each for reading only. ConvertedBackupRefusal puts that list into the message for
 * a backup that is already converted, ending with the command that restores one of those listed.
 */
#include "tools/kparchive/DatedBackups.h"

#include <algorithm>
#include <filesystem>

#include "conversion/BackupNames.h"
#include "conversion/ConvertedArchive.h"
#include "conversion/DatedName.h"
#include "platform/Error.h"
#include "platform/Quoted.h"
#include "tools/kparchive/ArchiveFile.h"
#include "tools/kparchive/CommandLine.h"
#include "tools/kparchive/ReadableArchive.h"

namespace kp::tools {
namespace {

// A file that is refused or cannot be read gives its reason as the text in place of a version, so
// that one bad backup does not keep the others from being listed.
std::string VersionOf(const std::string& path) {
    try {
        // An Access file (the backup of an Access archive's conversion) is judged as it reads.
        const ReadableArchive archive(OpenArchiveFile(path, ArchiveOpening::ReadOnly));
        return conversion::IsConvertedArchive(archive.Connection())
                   ? "versione 02.00.00, già convertita"
                   : "versione da convertire (01.05.xx o 01.09.xx)";
    } catch (const InputRefused& refused) {
        return refused.what();
    } catch (const Error& failure) {
        return failure.Description();
    }
}

}  // namespace

std::vector<DatedBackup> DatedBackupsOf(const std::string& archivePath) {
    namespace fs = std::filesystem;
    // Named as the archive's path names its folder.
    const fs::path backup = conversion::BackupPath(archivePath);
    // A bare file name has no parent path, so the current folder is searched; the results are
    // still joined to the empty parent and come out as bare names too.
    const fs::path folder = backup.has_parent_path() ? backup.parent_path() : fs::path(".");
    const std::string name = backup.filename().string();
    std::vector<std::string> paths;
    std::error_code error;
    // With the error code passed, a folder that cannot be opened gives no entries instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string entryName = entry.path().filename().string();
        if (conversion::IsDatedNameOf(entryName, name))
            paths.push_back((backup.parent_path() / entryName).string());
    }
    // Directory order is unspecified. The paths differ only after the common backup name, where
    // year, month, day and time have fixed widths, so text order puts an earlier time first.
    std::sort(paths.begin(), paths.end());
    std::vector<DatedBackup> backups;
    for (const std::string& path : paths) backups.push_back({path, VersionOf(path)});
    return backups;
}

std::string ConvertedBackupRefusal(const std::string& archivePath, const std::string& backupPath) {
    std::string text = "La copia di backup " + Quoted(backupPath) +
                       " è già alla versione 02.00.00: è un archivio convertito, non quello di prima della "
                       "conversione. Nessun ripristino: l'archivio " +
                       Quoted(archivePath) + " resta com'era.\n";
    const std::vector<DatedBackup> backups = DatedBackupsOf(archivePath);
    // With nothing to restore from, the message ends here, without the restore command.
    if (backups.empty()) return text + "Accanto all'archivio non c'è nessuna copia di backup datata.";
    text += "Le copie di backup datate accanto all'archivio, dalla più vecchia:\n";
    for (const DatedBackup& backup : backups)
        text += "  " + Quoted(backup.path) + ": " + backup.version + "\n";
    return text + "Per ripristinarne una: kparchive restore " + Quoted(archivePath) + " COPIA";
}

}  // namespace kp::tools
