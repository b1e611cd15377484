#include "tools/kparchive/ReadableArchive.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "archive/ArchiveFormat.h"
#include "platform/Quoted.h"
#include "platform/SystemError.h"

namespace kp::tools {
namespace {

// The account of the temporary archive, which no one logs into: the commands compare and describe
// the tables, never the accounts.
const MaintenanceAccount kReadingAccount{"kparchive", "kparchive"};

std::string NewTemporaryFolder() {
    std::string folder = (std::filesystem::temp_directory_path() / "kparchive-XXXXXX").string();
    if (!mkdtemp(folder.data()))
        RaiseSystemError("Impossibile creare una cartella temporanea in " +
                             Quoted(std::filesystem::temp_directory_path().string()),
                         errno);
    return folder;
}

}  // namespace

ReadableArchive::ReadableArchive(std::shared_ptr<ArchiveAccess> opened) : archive_(std::move(opened)) {
    const std::string& path = archive_->Path();
    if (!archive_->IsAccessArchive()) return;
    folder_ = NewTemporaryFolder();
    try {
        reading_.emplace(path, folder_ + "/archivio");
        reading_->ReadWhole(kReadingAccount, {});
        archive_->OpenReadInto(reading_->WorkingPath());
    } catch (...) {
        reading_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        throw;
    }
}

bool ReadableArchive::MayBeLeftOpen() const {
    return !reading_ && !archive_->Connection()->UsesWriteAheadLog();
}

void ReadableArchive::TakeAccountsOf(ado::Connection& converted) const {
    ado::Connection& temporary = *archive_->Connection();
    auto accounts = converted.Prepare(std::string("SELECT user_name, password_hash FROM ") + kAccountsTable);
    temporary.BeginTrans();
    temporary.Execute(std::string("DELETE FROM ") + kAccountsTable, ado::adExecuteNoRecords);
    auto insert = temporary.Prepare(std::string("INSERT INTO ") + kAccountsTable +
                                    " (user_name, password_hash) VALUES (?1, ?2)");
    while (accounts->Step()) {
        insert->Bind(1, accounts->ColumnText(0));
        insert->Bind(2, accounts->ColumnText(1));
        insert->Run();
    }
    temporary.CommitTrans();
}

ReadableArchive::~ReadableArchive() {
    if (folder_.empty()) return;
    archive_.reset();
    reading_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

}  // namespace kp::tools
