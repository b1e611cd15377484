#include "ado/Connection.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "ado/ArchiveFileSystem.h"
#include "ado/DefensiveSettings.h"
#include "ado/LayerConnection.h"
#include "ado/ResultCodes.h"
#include "ado/SchemaEngine.h"
#include "ado/SqlTokenizer.h"
#include "ado/TableDefinition.h"
#include "platform/Error.h"
#include "platform/Quoted.h"

namespace kp::ado {
namespace {

// A conversion dirties one schema page per table: during a transaction a cache of 16 MiB keeps a
// few thousand tables' worth of them in memory instead of spilling them to the file.
constexpr const char* kCacheOfATransaction = "PRAGMA cache_size = -16384";
constexpr const char* kCacheBetweenTransactions = "PRAGMA cache_size = -2000";

// How long a statement waits for a lock held by another program before it gives up.
constexpr int kBusyTimeoutMs = 5000;

}  // namespace

// The authorizer only listens: it tells which tables a statement writes, its triggers' and its
// cascades' included, and whether it does anything but read rows.
Connection::Connection(std::string path, std::unique_ptr<ArchiveFileName> fileName, bool forReadingOnly,
                       sqlite3* db)
    : path_(std::move(path)), fileName_(std::move(fileName)), forReadingOnly_(forReadingOnly), db_(db) {
    if (db_) sqlite3_set_authorizer(db_, &Connection::Authorize, this);
    if (childFailAt_ != 0 && childFaultParent_ != getpid()) failAt_ = std::exchange(childFailAt_, 0);
}

int Connection::Authorize(void* connection, int action, const char* table, const char*, const char*,
                          const char*) {
    auto* self = static_cast<Connection*>(connection);
    if (!self->preparing_) return SQLITE_OK;
    Statement::Facts& facts = *self->preparing_;
    const auto note = [&](std::vector<std::string>& tables) {
        if (std::find(tables.begin(), tables.end(), table) == tables.end()) tables.emplace_back(table);
    };
    switch (action) {
        case SQLITE_SELECT:
        case SQLITE_FUNCTION:
        case SQLITE_RECURSIVE:
            return SQLITE_OK;
        case SQLITE_READ:
            if (table) note(facts.tables);
            return SQLITE_OK;
        case SQLITE_INSERT:
            break;
        default:
            facts.readsAndInserts = false;
    }
    facts.query = false;
    if (table && (action == SQLITE_INSERT || action == SQLITE_UPDATE || action == SQLITE_DELETE))
        note(facts.tables);
    if (table && (action == SQLITE_INSERT || action == SQLITE_UPDATE)) note(facts.writtenTables);
    return SQLITE_OK;
}

LayerConnection Connection::Layer() {
    return LayerConnection(*this);
}

Connection::~Connection() {
    schema_.reset();
    sqlite3_close_v2(db_);
}

std::shared_ptr<Connection> Connection::Open(const std::string& path, OpenMode mode) {
    auto fileName = std::make_unique<ArchiveFileName>(path);
    RefuseForeignFilesBeside(path, *fileName);
    // A connection for reading only is used by one thread at a time, and spares the engine's
    // locking of the connection on every call, a third of the time of reading a table.
    int flags =
        SQLITE_OPEN_EXRESCODE |
        (mode == OpenMode::ReadOnly ? SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX : SQLITE_OPEN_READWRITE);
    if (mode == OpenMode::CreateFile) flags |= SQLITE_OPEN_CREATE;
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(fileName->EngineName().c_str(), &db, flags, ArchiveFileSystemName());
    std::shared_ptr<Connection> connection(
        new Connection(path, std::move(fileName), mode == OpenMode::ReadOnly, db));
    if (rc != SQLITE_OK) connection->RaiseOpenError(rc);
    MakeDefensive(db);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // The first statements read the file: whatever keeps it from being read shows here, as an
    // error of opening.
    try {
        connection->Layer().ExecuteInternal("PRAGMA foreign_keys = ON");
        // A commit is on disk once it returns: with a rollback journal the engine then also flushes
        // the folder after removing the journal, which a power cut could otherwise bring back, and
        // with it the transaction undone.
        if (mode != OpenMode::ReadOnly) connection->Layer().ExecuteInternal("PRAGMA synchronous = EXTRA");
        // The engine's own cache between transactions; setting it reads the schema.
        connection->Layer().ExecuteInternal(kCacheBetweenTransactions);
        if (mode == OpenMode::CreateFile) connection->Layer().ExecuteInternal("PRAGMA journal_mode = DELETE");
    } catch (const Error& failure) {
        const int code = EngineResultCode(failure);
        if (code == 0) throw;
        connection->RaiseOpenError(code);
    }
    return connection;
}

std::string Connection::Reason(int resultCode, const std::string& engineMessage) const {
    return EngineFailureReason(resultCode, engineMessage, db_ ? sqlite3_system_errno(db_) : 0, *fileName_,
                               forReadingOnly_);
}

void Connection::RaiseOpenError(int resultCode) const {
    const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(resultCode);
    throw Error(ErrorNumber::DatabaseErrorBase + resultCode,
                "Impossibile aprire l'archivio " + Quoted(path_) + ": " + Reason(resultCode, message) + " (" +
                    message + ").");
}

// A statement that needs none of the layer's edits runs on the engine's view of the schema as it
// stands; the edits are announced before the first one that needs them, or at the commit, so
// that the engine reads its whole schema again once at most, and not at all in a conversion that
// commits and ends. One that the engine's view cannot prepare is prepared again after the
// announcement, and raises then if it must.
std::unique_ptr<Statement> Connection::Prepare(const std::string& sql) {
    SchemaEngine& schema = Layer().Schema();
    if (schema.EditsPending()) {
        try {
            auto statement = Layer().Prepare(sql, Statement::Origin::Caller);
            if (!schema.NeedsTheEdits(statement->EngineFacts())) return statement;
        } catch (const Error&) {
        }
        schema.ReadTheEdits();
    }
    return Layer().Prepare(sql, Statement::Origin::Caller);
}

long Connection::BeginTrans() {
    if (inTransaction_)
        throw Error(ErrorNumber::TransactionState, "Una transazione è già aperta sull'archivio.");
    Layer().ExecuteInternal(kCacheOfATransaction);
    Layer().ExecuteInternal("BEGIN IMMEDIATE");
    ++transactions_;
    inTransaction_ = true;
    transactionLost_ = false;
    return 1;
}

// Only a hint to the engine, which cannot fail in a way that matters.
void Connection::EndTransaction() {
    inTransaction_ = transactionLost_ = false;
    sqlite3_exec(db_, kCacheBetweenTransactions, nullptr, nullptr, nullptr);
}

void Connection::CommitTrans() {
    if (!inTransaction_)
        throw Error(ErrorNumber::TransactionState, "Nessuna transazione aperta da confermare.");
    Layer().Schema().RefreshIfEdited();
    Layer().ExecuteInternal("COMMIT");
    EndTransaction();
}

void Connection::RollbackTrans() {
    if (!inTransaction_)
        throw Error(ErrorNumber::TransactionState, "Nessuna transazione aperta da annullare.");
    Layer().Schema().ForgetEdits();
    if (transactionLost_) {
        // The engine has rolled it back already.
        EndTransaction();
        return;
    }
    try {
        Layer().ExecuteInternal("ROLLBACK");
    } catch (const Error&) {
        if (sqlite3_get_autocommit(db_)) EndTransaction();
        throw;
    }
    EndTransaction();
}

std::shared_ptr<Recordset> Connection::Execute(const std::string& text, long options) {
    std::vector<SqlToken> tokens = TokenizeSql(text);
    auto isTable = [&](std::size_t at) { return tokens.size() > at && tokens[at].Is("TABLE"); };
    bool temporary = tokens.size() > 1 && (tokens[1].Is("TEMP") || tokens[1].Is("TEMPORARY"));
    if (!tokens.empty() && tokens[0].Is("CREATE") && (isTable(1) || (temporary && isTable(2)))) {
        Layer().Schema().CreateTable(text);
        return nullptr;
    }
    if (!tokens.empty() && tokens[0].Is("ALTER")) {
        std::optional<AlterColumnStatement> alter = ParseAlterColumn(text);
        if (!alter) {
            throw Error(
                ErrorNumber::InvalidArgument,
                "Istruzione ALTER non supportata: si può solo cambiare tipo e dimensione di una colonna (" +
                    text + ").");
        }
        Layer().Schema().AlterColumn(*alter);
        return nullptr;
    }
    auto statement = Prepare(text);
    if (options != adExecuteNoRecords && statement->ColumnCount() > 0) {
        return std::make_shared<Recordset>(std::move(statement));
    }
    statement->Run();
    return nullptr;
}

Connection::ReadTransaction::ReadTransaction(Connection& connection) : connection_(connection) {
    connection_.Layer().ExecuteInternal("BEGIN DEFERRED");
    ++connection_.transactions_;
    connection_.inReadTransaction_ = true;
}

// A read leaves nothing to keep or undo, and the engine's ROLLBACK ends it even while a statement
// is still open.
Connection::ReadTransaction::~ReadTransaction() {
    connection_.inReadTransaction_ = false;
    if (!sqlite3_get_autocommit(connection_.db_))
        sqlite3_exec(connection_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool Connection::UsesWriteAheadLog() {
    auto mode = Layer().PrepareInternal("PRAGMA journal_mode");
    return mode->Step() && mode->ColumnText(0) == "wal";
}

bool Connection::UseRollbackJournal() {
    if (!UsesWriteAheadLog()) return false;
    try {
        auto change = Layer().PrepareInternal("PRAGMA journal_mode = DELETE");
        if (change->Step() && change->ColumnText(0) == "delete") return true;
        throw Error(ErrorNumber::DatabaseErrorBase + SQLITE_BUSY,
                    "l'archivio è aperto anche da un altro programma");
    } catch (const Error& failure) {
        throw Error(failure.Number(), "Impossibile riportare nel file dell'archivio " + Quoted(path_) +
                                          " le modifiche del suo registro " +
                                          Quoted(fileName_->WriteAheadLogPath()) + ": " +
                                          failure.Description());
    }
}

void Connection::UseWriteAheadLog() {
    auto change = Layer().PrepareInternal("PRAGMA journal_mode = WAL");
    if (change->Step() && change->ColumnText(0) == "wal") return;
    throw Error(ErrorNumber::DatabaseErrorBase + SQLITE_BUSY,
                "Impossibile rimettere l'archivio " + Quoted(path_) + " nel modo del registro " +
                    Quoted(fileName_->WriteAheadLogPath()) +
                    ": l'archivio è aperto anche da un altro programma");
}

std::shared_ptr<Recordset> Connection::OpenRecordset(const std::string& query) {
    return std::make_shared<Recordset>(Prepare(query));
}

}  // namespace kp::ado
