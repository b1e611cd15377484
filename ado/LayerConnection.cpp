/*
 * Reaches into a connection's private state for the rest of the layer and turns SQL text into
 * statements. Each preparation passes through PrepareHandle, which refuses blank text and a second
 * statement; the variants built on it differ in how the result is tied to the connection and in
 * whether facts are gathered. The engine's errors leave through RaiseDatabaseError with their code
 * added to DatabaseErrorBase. The counters, the lost-transaction flag and the schema engine live
 * in the connection, so separate views of it agree.
 */
#include "ado/LayerConnection.h"

#include <sqlite3.h>

#include <optional>

#include "ado/Connection.h"
#include "ado/SchemaEngine.h"
#include "ado/SqlTokenizer.h"
#include "platform/Error.h"

namespace kp::ado {
namespace {

// Only one statement runs per call: whatever follows the first must be blank.
void RefuseTrailingText(const char* tail, const std::string& sql) {
    if (!tail) return;
    // The tail starts after the first statement's semicolon: "SELECT 1;;" leaves ";" and passes,
    // "SELECT 1; SELECT 2" leaves a second statement and is refused.
    std::vector<SqlToken> rest = TokenizeSql(tail);
    if (!rest.empty() && !(rest.size() == 1 && rest.front().IsSymbol(';'))) {
        throw Error(ErrorNumber::InvalidArgument, "È ammessa una sola istruzione SQL per volta: " + sql);
    }
}

}  // namespace

sqlite3* LayerConnection::Handle() const {
    return connection_->db_;
}

bool LayerConnection::InTransaction() const {
    return connection_->inTransaction_;
}

bool LayerConnection::SeesOneState() const {
    return connection_->inTransaction_ || connection_->inReadTransaction_;
}

std::uint64_t LayerConnection::TransactionNumber() const {
    return connection_->transactions_;
}

std::uint64_t LayerConnection::CallerChanges() const {
    return connection_->callerChanges_;
}

SchemaEngine& LayerConnection::Schema() const {
    if (!connection_->schema_) connection_->schema_ = std::make_unique<SchemaEngine>(*connection_);
    return *connection_->schema_;
}

SchemaEngine& SchemaOf(Connection& connection) {
    return LayerConnection(connection).Schema();
}

void LayerConnection::CallerMayChange() const {
    ++connection_->callerChanges_;
    // Tested directly rather than through Schema(), which would build a schema engine only to end
    // an edit it never began.
    if (connection_->schema_) connection_->schema_->EndOwnEdit();
}

void LayerConnection::CountOperation() const {
    // Counted before either check, so a refused operation has its number too. With failAt_ at 3
    // and two operations counted, this call makes 3, disarms the fault and throws.
    ++connection_->operationCount_;
    if (connection_->failAt_ != 0 && connection_->operationCount_ == connection_->failAt_) {
        connection_->failAt_ = 0;
        throw Error(ErrorNumber::InjectedFault, "Errore simulato sull'operazione n. " +
                                                    std::to_string(connection_->operationCount_) +
                                                    " del database.");
    }
    if (connection_->transactionLost_) {
        throw Error(ErrorNumber::TransactionLost,
                    "La transazione è stata annullata dal database dopo un errore: nessuna ulteriore "
                    "modifica è possibile.");
    }
}

// The engine rolls a transaction back by itself on some errors (disk full, I/O, lock, memory);
// from then on nothing may run as if the transaction were still open.
void LayerConnection::CheckTransactionAfterFailure() const {
    // SQLite is in autocommit mode only outside a transaction, so autocommit while inTransaction_
    // is set means the engine has already rolled back.
    if (connection_->inTransaction_ && sqlite3_get_autocommit(connection_->db_))
        connection_->transactionLost_ = true;
}

void LayerConnection::RaiseDatabaseError(int resultCode,
                                         const std::vector<std::string>& writtenTables) const {
    // Copied at once: a later call on the same handle, such as one made while looking for the
    // rule, may replace the engine's text.
    std::string message = sqlite3_errmsg(connection_->db_);
    if (resultCode == SQLITE_CONSTRAINT_CHECK) {
        if (std::optional<std::string> rule = Schema().RuleFailureMessage(message, writtenTables))
            throw Error(ErrorNumber::DatabaseErrorBase + resultCode, *rule);
    }
    throw Error(ErrorNumber::DatabaseErrorBase + resultCode,
                "Errore dell'archivio: " + connection_->Reason(resultCode, message) + " (" + message + ").");
}

sqlite3_stmt* LayerConnection::PrepareHandle(const std::string& sql, Statement::Facts* facts) const {
    sqlite3_stmt* handle = nullptr;
    const char* tail = nullptr;
    // Points at a caller's local only while the engine prepares; it is cleared before anything
    // below can throw.
    connection_->preparing_ = facts;
    int rc = sqlite3_prepare_v2(connection_->db_, sql.c_str(), static_cast<int>(sql.size()), &handle, &tail);
    connection_->preparing_ = nullptr;
    if (rc != SQLITE_OK) {
        sqlite3_finalize(handle);
        RaiseDatabaseError(rc);
    }
    // SQLite reports success with a null handle for text that is blank or only a comment.
    if (!handle) throw Error(ErrorNumber::InvalidArgument, "Istruzione SQL vuota.");
    try {
        RefuseTrailingText(tail, sql);
    } catch (...) {
        sqlite3_finalize(handle);
        throw;
    }
    return handle;
}

std::unique_ptr<Statement> LayerConnection::Prepare(const std::string& sql, Statement::Origin origin) const {
    Statement::Facts facts;
    sqlite3_stmt* handle = PrepareHandle(sql, &facts);
    // shared_from_this needs a connection already owned by a shared_ptr.
    return std::make_unique<Statement>(connection_->shared_from_this(), handle, std::move(facts), origin);
}

std::unique_ptr<Statement> LayerConnection::PrepareInternal(const std::string& sql) const {
    return Prepare(sql, Statement::Origin::Layer);
}

std::unique_ptr<Statement> LayerConnection::PrepareKept(const std::string& sql) const {
    // Takes the connection by reference: a statement that the connection keeps and that owned it
    // in turn would form a cycle, and neither would be released.
    return std::make_unique<Statement>(*connection_, PrepareHandle(sql, nullptr));
}

void LayerConnection::ExecuteInternal(const std::string& sql) const {
    PrepareInternal(sql)->Run();
}

}  // namespace kp::ado
