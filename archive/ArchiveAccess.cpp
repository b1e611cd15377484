#include "archive/ArchiveAccess.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "ado/ArchiveFileSystem.h"
#include "ado/ResultCodes.h"
#include "archive/ArchiveFormat.h"
#include "archive/PasswordHash.h"
#include "platform/Error.h"
#include "platform/Quoted.h"

namespace kp {
namespace {

// The engine's smallest page: no archive is shorter.
constexpr std::uintmax_t kSmallestArchiveSize = 512;

// The number in the first column of the first row.
std::int64_t QueryNumber(ado::Connection& connection, const std::string& query) {
    auto statement = connection.Prepare(query);
    return statement->Step() ? statement->ColumnInteger(0) : 0;
}

// A write-ahead log begins with a header, and each of its frames holds one page after a header.
constexpr std::uintmax_t kLogHeaderBytes = 32;
constexpr std::uintmax_t kLogFrameHeaderBytes = 24;

// The bytes of pages that the archive has on disk: those of its file and, in write-ahead-log mode,
// at most those of the log's frames.
std::uintmax_t PageBytesOnDisk(ado::Connection& connection, std::uintmax_t fileSize,
                               std::uintmax_t pageSize) {
    auto mode = connection.Prepare("PRAGMA journal_mode");
    if (!mode->Step() || mode->ColumnText(0) != "wal") return fileSize;
    std::error_code error;
    const std::uintmax_t logSize =
        std::filesystem::file_size(connection.FileName().WriteAheadLogPath(), error);
    if (error || logSize < kLogHeaderBytes) return fileSize;
    return fileSize + (logSize - kLogHeaderBytes) / (kLogFrameHeaderBytes + pageSize) * pageSize;
}

// Checks the header and the schema, the only parts of the file read: the cost does not grow with
// the data. The file's size is read from the file system, never by opening the file by hand.
bool IsArchive(ado::Connection& connection, std::uintmax_t fileSize) {
    if (QueryNumber(connection, "PRAGMA application_id") != kArchiveApplicationId) return false;
    auto pages = static_cast<std::uintmax_t>(QueryNumber(connection, "PRAGMA page_count"));
    auto pageSize = static_cast<std::uintmax_t>(QueryNumber(connection, "PRAGMA page_size"));
    if (pages == 0 || pageSize == 0 || PageBytesOnDisk(connection, fileSize, pageSize) < pages * pageSize)
        return false;
    // Reading the schema table parses every table's definition: a damaged schema raises here.
    return QueryNumber(connection,
                       std::string("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = '") +
                           kAccountsTable + "'") == 1;
}

}  // namespace

void ArchiveAccess::SetPath(const std::string& path) {
    path_ = path;
}

bool ArchiveAccess::Open() {
    return OpenAs(ado::Connection::OpenMode::ExistingFile);
}

bool ArchiveAccess::OpenForReading() {
    return OpenAs(ado::Connection::OpenMode::ReadOnly);
}

bool ArchiveAccess::OpenAs(ado::Connection::OpenMode mode) {
    EndLoginCheck();
    connection_.reset();
    access_ = AccessFileKind::NotReadable;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path_, error)) return false;
    std::uintmax_t fileSize = std::filesystem::file_size(path_, error);
    if (error || fileSize < kSmallestArchiveSize) return false;
    try {
        auto connection = ado::Connection::Open(path_, mode);
        if (IsArchive(*connection, fileSize)) {
            connection_ = std::move(connection);
            return true;
        }
        // A file of the engine is never an Access file.
        return false;
    } catch (const Error& failure) {
        // Only a file whose content is wrong is no archive. Every other failure, a lock, a
        // permission, an interrupted transaction that a reader cannot roll back, a file beside it,
        // is the caller's, with its own description.
        if (!ado::IsContentError(failure)) throw;
    }
    access_ = ReadAccessFileKind(path_);
    return IsAccessArchive();
}

void ArchiveAccess::OpenReadInto(const std::string& workingPath) {
    std::error_code error;
    const std::uintmax_t fileSize = std::filesystem::file_size(workingPath, error);
    auto connection = ado::Connection::Open(workingPath, ado::Connection::OpenMode::ExistingFile);
    if (error || !IsArchive(*connection, fileSize))
        throw Error(ErrorNumber::FileError, "Il file " + Quoted(workingPath) + " non è un archivio.");
    connection_ = std::move(connection);
}

void ArchiveAccess::Login(const std::string& user, const std::string& password) {
    Login(CheckLogin(user, password));
}

namespace {

// The archive's verdict on an account, from whether it has the account and whether the password
// matches its hash.
ArchiveAccess::LoginCheck Verdict(bool known, bool matches, const std::string& user,
                                  const std::string& password) {
    if (known && matches) return {};
    // The name is shown only when it is one of the archive's accounts: a name the archive does not
    // know may be the password itself, written in the wrong setting. A known name that holds the
    // password would show it too.
    const bool nameShowsPassword = !password.empty() && user.find(password) != std::string::npos;
    const std::string account = known && !nameShowsPassword ? Quoted(user) : "indicato";
    return {Error(ErrorNumber::LoginRefused, "L'archivio ha rifiutato l'account " + account +
                                                 ": utente sconosciuto o password errata.")};
}

}  // namespace

std::optional<std::string> ArchiveAccess::PasswordHashOf(const std::string& user) {
    auto select = Connection()->Prepare(std::string("SELECT password_hash FROM ") + kAccountsTable +
                                        " WHERE user_name = ?1");
    select->Bind(1, user);
    if (!select->Step()) return std::nullopt;
    return select->ColumnText(0);
}

ArchiveAccess::LoginCheck ArchiveAccess::CheckLogin(const std::string& user, const std::string& password) {
    if (IsAccessArchive() && !connection_) return {};
    const std::unique_ptr<BegunPasswordCheck> begun = std::move(begunCheck_);
    // Another program may have changed the account since the check began: the verdict is on the
    // hash that the archive holds now.
    const std::optional<std::string> hash = PasswordHashOf(user);
    if (!hash) return Verdict(false, false, user, password);
    const bool matches =
        begun && begun->IsOf(*hash, password) ? begun->Matches() : PasswordMatches(*hash, password);
    return Verdict(true, matches, user, password);
}

void ArchiveAccess::BeginLoginCheck(const std::string& user, const std::string& password) {
    EndLoginCheck();
    if (IsAccessArchive() && !connection_) return;
    std::optional<std::string> hash = PasswordHashOf(user);
    if (hash) begunCheck_ = std::make_unique<BegunPasswordCheck>(std::move(*hash), password);
}

void ArchiveAccess::EndLoginCheck() noexcept {
    begunCheck_.reset();
}

void ArchiveAccess::Login(const LoginCheck& check) {
    if (check.refusal) throw *check.refusal;
}

std::shared_ptr<ado::Connection> ArchiveAccess::Connection() const {
    if (!connection_) {
        throw Error(ErrorNumber::OperationNotAllowed, "L'archivio " + Quoted(path_) + " non è aperto.");
    }
    return connection_;
}

std::shared_ptr<ado::Recordset> ArchiveAccess::OpenRecordset(const std::string& query, int, int, int) {
    return Connection()->OpenRecordset(query);
}

}  // namespace kp
