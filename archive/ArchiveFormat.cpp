/*
 * Creates an archive file and fills its accounts table. CreateArchiveFile claims the path, has the
 * engine open the claimed file, writes the application id and the table, and returns the open
 * connection. Accounts are added afterwards through that connection, so a new archive starts with
 * none.
 */
#include "archive/ArchiveFormat.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "ado/ArchiveFileSystem.h"
#include "archive/PasswordHash.h"
#include "platform/Error.h"
#include "platform/Quoted.h"
#include "platform/SystemError.h"

namespace kp {
namespace {

// Claims the path with a new, empty file, so that an existing file is never taken over.
void CreateEmptyFile(const std::string& path) {
    int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        RaiseSystemError("Impossibile creare l'archivio " + Quoted(path), errno);
    }
    ::close(descriptor);
}

void CreateSystemTables(ado::Connection& connection) {
    connection.Prepare("PRAGMA application_id = " + std::to_string(kArchiveApplicationId))->Run();
    // Set before the transaction begins, because SQLite cannot change the journal mode inside one.
    connection.Prepare("PRAGMA journal_mode = DELETE")->Run();
    connection.BeginTrans();
    // NOCASE makes names that differ only in ASCII case one account: after "Anna", inserting
    // "ANNA" breaks the primary key.
    connection
        .Prepare(std::string("CREATE TABLE ") + kAccountsTable +
                 " (user_name TEXT PRIMARY KEY COLLATE NOCASE, password_hash TEXT NOT NULL)")
        ->Run();
    connection.CommitTrans();
}

}  // namespace

bool StartsAsSqliteFile(std::string_view firstBytes) {
    return firstBytes.starts_with(ado::kSqliteSignature);
}

std::shared_ptr<ado::Connection> CreateArchiveFile(const std::string& path) {
    // Stays outside the try: when the path is already taken this raises, and the handler below
    // would delete a file that this call did not make.
    CreateEmptyFile(path);
    try {
        auto connection = ado::Connection::Open(path, ado::Connection::OpenMode::CreateFile);
        CreateSystemTables(*connection);
        return connection;
    } catch (...) {
        // The connection is already released here by unwinding. The error code keeps a failed
        // removal from replacing the original error.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        throw;
    }
}

void CreateAccount(ado::Connection& connection, const std::string& user, const std::string& password) {
    CreateAccountWithHash(connection, user, HashPassword(password));
}

void CreateAccountWithHash(ado::Connection& connection, const std::string& user,
                           const std::string& passwordHash) {
    auto insert = connection.Prepare(std::string("INSERT INTO ") + kAccountsTable +
                                     " (user_name, password_hash) VALUES (?1, ?2)");
    insert->Bind(1, user).Bind(2, passwordHash).Run();
}

}  // namespace kp
