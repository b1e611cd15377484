/*
 * Gives the wizard tests a scripted file dialog, files on disk to work with and a row count that
 * bypasses the product's own data layer. The archive and the settings file are written with the
 * same account, so a test that makes both has settings that match its archive.
 */
#include "tests/wizard/WizardTestSupport.h"

#include <sqlite3.h>

#include <filesystem>

#include "platform/Error.h"
#include "platform/RegistrySettings.h"
#include "tests/support/Files.h"
#include "tools/kparchive/SampleArchive.h"

namespace kp::test {

std::optional<std::string> ScriptedFileDialog::ShowOpen(const FileOpenDialogSettings& settings) {
    shownWith.push_back(settings);
    // The settings are stored first, so the list's size is the number of this call: the first call
    // uses answers[0]. With two answers, the third call has 3 > 2 and throws, its settings already
    // recorded.
    if (shownWith.size() > answers.size())
        throw Error(ErrorNumber::InvalidArgument, "finestra di dialogo guasta");
    return answers[shownWith.size() - 1];
}

void CreateSampleArchive(const std::string& path) {
    tools::CreateSampleArchive(path, tools::SampleArchiveOptions{tools::SampleSchema::V01_09, 3, 4},
                               MaintenanceAccount{kSettingsUser, kSettingsPassword});
}

void WriteProductSettings(const std::string& dbPath) {
    const std::filesystem::path location = RegistrySettings().Location();
    // Does nothing when the folders exist; without them the file could not be created.
    std::filesystem::create_directories(location.parent_path());
    WriteFile(location.string(), "[General]\nDBPath=" + dbPath + "\n[Maintenance]\nMaintenanceUser=" +
                                     kSettingsUser + "\nMaintenancePassword=" + kSettingsPassword + "\n");
}

long long RowCount(const std::string& archivePath, const std::string& table) {
    sqlite3* db = nullptr;
    // Stays -1 if opening, preparing or stepping fails, so a failure differs from an empty table,
    // which gives 0.
    long long count = -1;
    // Read-only mode keeps SQLite from creating a missing file.
    if (sqlite3_open_v2(archivePath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        const std::string query = "SELECT count(*) FROM \"" + table + "\"";
        if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            count = sqlite3_column_int64(statement, 0);
        }
        // Must precede the close, which refuses while a statement is open; a null statement is
        // accepted. The close also runs after a failed open, because SQLite usually hands out a
        // handle even then.
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
}

}  // namespace kp::test
