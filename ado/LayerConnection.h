#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ado/Statement.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kp::ado {

class Connection;
class SchemaEngine;

// What the layer's own rooms reach of a connection beyond its public face: the engine's handle,
// the schema engine, the layer's own statements, the count of database operations and of the
// caller's changes, and the engine's errors. A view of the connection, which holds nothing else;
// only the layer includes this header.
class LayerConnection {
  public:
    explicit LayerConnection(Connection& connection) : connection_(&connection) {}

    sqlite3* Handle() const;
    bool InTransaction() const;
    // While a transaction, for writing or for reading only, is open, the connection sees one state
    // of the archive, which only its own statements change.
    bool SeesOneState() const;
    // Which of the connection's transactions, of either kind, is open, or was the last one.
    std::uint64_t TransactionNumber() const;
    // Made when it is first asked for.
    SchemaEngine& Schema() const;

    // Counts one database operation, raising the injected fault when it is due, and checks
    // that an open transaction has not been rolled back behind the layer's back.
    void CountOperation() const;
    void CheckTransactionAfterFailure() const;
    // The steps of the caller's own statements other than queries so far: what the layer knows of
    // the stored schema without reading it holds only while none is taken, since one may change
    // the schema or roll the layer's edits back. A step of one also ends the layer's own edit.
    void CallerMayChange() const;
    std::uint64_t CallerChanges() const;

    // A statement of the layer's or of its caller's, as it is; the caller's Prepare first brings
    // the engine's view of edited schema up to date.
    std::unique_ptr<Statement> Prepare(const std::string& sql, Statement::Origin origin) const;
    // Prepares without first bringing the engine's view of edited schema up to date; only
    // for the layer's own statements on sqlite_schema and its system tables.
    std::unique_ptr<Statement> PrepareInternal(const std::string& sql) const;
    // The same, for a statement the layer keeps for the connection's whole life.
    std::unique_ptr<Statement> PrepareKept(const std::string& sql) const;
    void ExecuteInternal(const std::string& sql) const;
    // A value refused by a column's rule is named with the first of writtenTables that holds it.
    [[noreturn]] void RaiseDatabaseError(int resultCode,
                                         const std::vector<std::string>& writtenTables = {}) const;

  private:
    sqlite3_stmt* PrepareHandle(const std::string& sql, Statement::Facts* facts) const;

    Connection* connection_;
};

}  // namespace kp::ado
