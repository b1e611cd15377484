#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "ado/DefensiveSettings.h"
#include "ado/LayerConnection.h"

namespace kp::ado {

class Connection;
class Statement;

// The layer's own edits of stored definitions. A change of a table that leaves its rows as they
// are (a new column, a key added or removed, a column's type or rules) is made by editing the
// stored CREATE TABLE text, as the engine itself does for ADD COLUMN, so no row is rewritten.
// The engine reads its whole schema again after an edit is announced; to keep that from growing
// with the square of the number of tables, edits are announced once, before the next statement
// that needs them. Until then the engine still works from the definitions it read: what an
// edit changed that the engine's own lookups depend on is remembered here.
//
// The connection leaves defensive mode for the layer's own edit (see OwnSchemaEdit) from the
// first write until the edits are announced or forgotten, or until a statement other than a
// query or the layer's own reads and writes of its schema is to run: the engine forgets every
// prepared statement each time it enters or leaves that mode, and a conversion of thousands of
// tables would otherwise prepare its statements again after every edit.
class SchemaEdits {
  public:
    explicit SchemaEdits(Connection& connection);
    ~SchemaEdits();
    SchemaEdits(const SchemaEdits&) = delete;
    SchemaEdits& operator=(const SchemaEdits&) = delete;

    // Stores the table's new text: one statement, atomic by itself.
    void Write(std::string_view table, std::int64_t rowid, const std::string& sql);
    bool Pending() const { return !editedTables_.empty(); }
    // A table whose stored text was edited since the last announcement.
    bool Edited(std::string_view table) const;
    // Tells the engine, by a new schema version, to read its schema again; returns that version.
    long long Announce(long long currentVersion);
    // After a rollback nothing edited is left.
    void Forget();
    // The connection is defensive again; the next write leaves that mode once more.
    void EndOwnEdit() { ownEdit_.reset(); }

    // A column the engine does not know of until the edits are announced.
    void ColumnAppended(std::string_view table, std::string_view column);
    bool IsUnknownToTheEngine(std::string_view table, std::string_view column) const;
    // A table whose relations the engine still sees as they were.
    void KeysChanged(std::string_view table);
    bool KeysUnknownToTheEngine(std::string_view table) const;
    // Those tables, their names folded.
    const std::set<std::string>& TablesWithChangedKeys() const { return changedKeys_; }

  private:
    LayerConnection connection_;
    std::optional<OwnSchemaEdit> ownEdit_;
    std::unique_ptr<Statement> update_;
    std::set<std::string> appendedColumns_;  // folded "table\ncolumn"
    std::set<std::string> changedKeys_;      // folded table names
    std::set<std::string> editedTables_;     // folded table names
};

}  // namespace kp::ado
