#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ado/Recordset.h"
#include "ado/Statement.h"
#include "ado/Types.h"
#include "platform/Error.h"

struct sqlite3;

namespace kp::ado {

class ArchiveFileName;
class LayerConnection;
class SchemaEngine;

// One connection to an archive file, owning one SQLite handle. Foreign keys are enforced on
// every connection; the file keeps a rollback journal. Statements and catalog changes made
// while a transaction is open are committed or rolled back together.
class Connection : public std::enable_shared_from_this<Connection> {
  public:
    enum class OpenMode { ExistingFile, CreateFile, ReadOnly };

    // Opens the file through the archive file system and reads its header.
    // OpenMode::ExistingFile never creates it, and rolls back a change that a crashed writer left
    // in its journal. OpenMode::ReadOnly never writes it either: such a journal is then not rolled
    // back, and reading the file raises instead; a connection for reading only must not be used by
    // two threads at the same time. The path is a file name, never a URI. Raises
    // ErrorNumber::ForeignFileBeside when a file beside it is none the engine may use, and
    // otherwise an error whose description begins "Impossibile aprire l'archivio", names the path
    // and says what went wrong.
    static std::shared_ptr<Connection> Open(const std::string& path, OpenMode mode);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const std::string& Path() const { return path_; }
    const ArchiveFileName& FileName() const { return *fileName_; }

    // True when the file keeps its changes in a write-ahead log beside it, which the engine
    // folds back and removes only as the last connection to the file closes.
    bool UsesWriteAheadLog();
    // The archive is kept with a rollback journal, so that between transactions the file alone
    // holds it all. A file in write-ahead-log mode has the whole log written back into it and
    // returns to that mode; raises, saying why, when that cannot be done, such as while another
    // program has the archive open. True when the file was in write-ahead-log mode.
    bool UseRollbackJournal();
    // Puts a file that UseRollbackJournal took out of write-ahead-log mode back into it. Raises,
    // saying why, when that cannot be done.
    void UseWriteAheadLog();

    // Begins the transaction (IMMEDIATE: the write lock is taken at once) and returns its
    // nesting level, 1. Transactions do not nest.
    long BeginTrans();
    void CommitTrans();
    void RollbackTrans();
    bool InTransaction() const { return inTransaction_; }

    // While it lives, the connection's reads see one state of the archive, and the engine takes
    // its shared lock once for all of them instead of once per statement, with the look at the
    // files beside the archive that goes with each lock. For reading only, outside BeginTrans.
    class ReadTransaction {
      public:
        explicit ReadTransaction(Connection& connection);
        ~ReadTransaction();
        ReadTransaction(const ReadTransaction&) = delete;
        ReadTransaction& operator=(const ReadTransaction&) = delete;

      private:
        Connection& connection_;
    };

    // Runs a statement in the product's SQL. SELECT, INSERT, UPDATE and DELETE go to the
    // engine; CREATE TABLE with Jet's type names and ALTER TABLE t ALTER [COLUMN] c type(size)
    // are carried out by the layer. With adExecuteNoRecords no recordset is returned.
    std::shared_ptr<Recordset> Execute(const std::string& text, long options = adOptionUnspecified);

    // A forward-only recordset over a query.
    std::shared_ptr<Recordset> OpenRecordset(const std::string& query);

    // A statement with bound values, for the layers above that need them.
    std::unique_ptr<Statement> Prepare(const std::string& sql);

  private:
    // The layer's own rooms reach the members below through LayerConnection
    // (ado/LayerConnection.h), the tests through their probe (ado/ConnectionProbe.h).
    friend class LayerConnection;
    friend class ConnectionProbe;

    Connection(std::string path, std::unique_ptr<ArchiveFileName> fileName, bool forReadingOnly, sqlite3* db);

    LayerConnection Layer();
    void EndTransaction();
    static int Authorize(void* connection, int action, const char* table, const char*, const char*,
                         const char*);

    // What went wrong, in the user's words, for an engine's result code and its text.
    std::string Reason(int resultCode, const std::string& engineMessage) const;
    [[noreturn]] void RaiseOpenError(int resultCode) const;

    std::string path_;
    std::unique_ptr<ArchiveFileName> fileName_;
    bool forReadingOnly_;
    sqlite3* db_ = nullptr;
    std::unique_ptr<SchemaEngine> schema_;
    bool inTransaction_ = false;
    bool inReadTransaction_ = false;
    bool transactionLost_ = false;
    std::uint64_t operationCount_ = 0;
    std::uint64_t callerChanges_ = 0;
    std::uint64_t transactions_ = 0;
    std::uint64_t failAt_ = 0;
    // The fault switch of the connections that child processes open (see ConnectionProbe), and
    // the process that set it, whose own connections it spares.
    static inline std::uint64_t childFailAt_ = 0;
    static inline long childFaultParent_ = 0;
    // While a statement is prepared: what the engine tells of it.
    Statement::Facts* preparing_ = nullptr;
};

}  // namespace kp::ado
