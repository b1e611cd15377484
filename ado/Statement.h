#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Variant.h"

struct sqlite3_stmt;

namespace kp::ado {

class Connection;
class LayerConnection;

// One prepared SQLite statement on a connection. Values are bound by position (1-based),
// never spliced into the text. Every step counts as one database operation of the
// connection (see ConnectionProbe::FailOperation).
class Statement {
  public:
    // Whose statement it is: the layer's own, or one of its caller's, whose steps may change the
    // stored schema behind the layer's back (see Connection::CallerChanges).
    enum class Origin { Layer, Caller };

    // What the engine tells of a statement while it prepares it.
    struct Facts {
        // The tables it writes, its triggers' and its cascades' included: they name the table in
        // the message of a value a column's rule refuses.
        std::vector<std::string> writtenTables;
        // It only reads rows: it writes nothing, sets no pragma, neither begins nor ends a
        // transaction, and changes no definition.
        bool query = true;
        // It reads rows and inserts rows, and does nothing else.
        bool readsAndInserts = true;
        // The tables it reads or writes, its triggers' and views' included.
        std::vector<std::string> tables;
    };

    // The statement keeps the connection alive.
    Statement(std::shared_ptr<Connection> connection, sqlite3_stmt* handle, Facts facts, Origin origin);
    // A statement of the connection's own, kept by it: it does not keep the connection alive.
    Statement(Connection& connection, sqlite3_stmt* handle);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int position, const Variant& value);
    Statement& Bind(int position, const std::string& text);
    Statement& Bind(int position, std::int64_t number);
    Statement& BindBytes(int position, std::string_view bytes);

    const Facts& EngineFacts() const { return facts_; }

    // Runs to the next row; false when there is none. Raises the database's error.
    bool Step();
    // Runs the statement to its end, discarding rows, then makes it ready to run again.
    void Run();
    void Reset();

    int ColumnCount() const;
    std::string ColumnName(int index) const;
    Variant ColumnValue(int index) const;
    std::string ColumnText(int index) const;
    std::int64_t ColumnInteger(int index) const;
    bool ColumnIsNull(int index) const;
    // The value as an SQL literal: NULL, a number, a quoted text, or X'...' for a blob.
    std::string ColumnLiteral(int index) const;

    // Orders a value of the current row against one of another statement's current row as the
    // engine orders them with the BINARY collation: nulls first, then numbers by their value,
    // then texts, then blobs, both by their bytes.
    int CompareColumn(int index, const Statement& other, int otherIndex) const;
    // True when both values are of the same storage class and hold the same bytes.
    bool SameColumnValue(int index, const Statement& other, int otherIndex) const;
    // Appends the value as the engine keeps it: a byte for its storage class, then a number's eight
    // bytes, or a text's or a blob's length and its bytes as stored. Two values append the same
    // bytes exactly when SameColumnValue holds of them.
    void AppendStoredValue(int index, std::string& out) const;

  private:
    LayerConnection Layer() const;

    std::shared_ptr<Connection> owner_;
    Connection* connection_;
    sqlite3_stmt* handle_;
    Facts facts_;
    Origin origin_ = Origin::Layer;
};

}  // namespace kp::ado
