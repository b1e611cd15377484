#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ado/TableDefinition.h"
#include "ado/Types.h"

struct sqlite3;

namespace kp::ado {

class Connection;
class Key;

// The layer's own table of column rules: the size and the zero-length permission of every
// text column. Triggers on each table read it, so every writer of the file meets the rules.
inline constexpr const char* kColumnRulesTable = "KP_SYS_COLUMNS";
void EnsureColumnRulesTable(Connection& connection);

// True for the engine's and the product's own tables, which are never archive tables.
bool IsSystemTableName(std::string_view name);

struct ColumnInfo {
    std::string name;
    DataTypeEnum type;
    long definedSize;
    bool allowZeroLength;
    int precision = 0;     // of an adNumeric
    int numericScale = 0;  // of an adNumeric
};

struct TableInfo {
    TableDefinition definition;
    std::vector<ColumnInfo> columns;

    const ColumnInfo* FindColumn(std::string_view name) const;
};

// Reads and changes table definitions for one connection. A change of a table's definition
// that leaves its rows as they are (a new column, a key added or removed, a text column's
// size or rules) is made by editing the stored CREATE TABLE text, as the engine itself does
// for ADD COLUMN, so it never rewrites rows. The engine re-reads the whole schema after such
// an edit; to keep that from growing with the square of the number of tables, edits are
// announced once, before the next statement that needs them (RefreshIfEdited).
class SchemaEngine {
  public:
    explicit SchemaEngine(Connection& connection);
    ~SchemaEngine();
    SchemaEngine(const SchemaEngine&) = delete;
    SchemaEngine& operator=(const SchemaEngine&) = delete;

    // The archive's tables in the order they were created.
    std::vector<std::string> TableNames();
    // Raises ErrorNumber::ItemNotFound naming the table.
    TableInfo LoadTable(std::string_view name);

    void CreateTable(std::string_view jetSql);
    void AppendColumn(std::string_view table, std::string_view column, DataTypeEnum type, long definedSize);
    void SetAllowZeroLength(std::string_view table, std::string_view column, bool allow);
    void AlterColumn(const AlterColumnStatement& alter);
    void DeleteKey(std::string_view table, std::string_view keyName);
    void AppendKey(std::string_view table, const Key& key);

    // Makes the engine re-read the schema if its stored text was edited since it last did.
    void RefreshIfEdited();
    // After a rollback: nothing edited is left, and what was read may be gone.
    void ForgetEdits();

  private:
    struct Entry {
        std::string name;
        std::string sql;
        std::int64_t rowid;
    };

    const Entry& FindEntry(std::string_view name);
    static TableDefinition ParseStored(const Entry& entry);
    void LoadEntriesIfChanged();
    void KeepEntriesAfterOwnDdl();
    void CreateStoredTable(const std::string& sql);
    long long SchemaVersion();
    void WriteTableSql(std::string_view table, const std::string& sql);
    void ValidateTableSql(const std::string& sql);
    void UpsertRule(std::string_view table, std::string_view column, std::optional<long> size,
                    std::optional<bool> allowZeroLength);
    void WriteRuleTriggers(const TableDefinition& table);
    bool AnyRow(const std::string& query);
    void RefuseKeyedColumn(const TableInfo& table, const ColumnInfo& column);
    template <class Change>
    void Atomically(Change&& change);

    Connection& connection_;
    std::map<std::string, Entry> entries_;  // by folded name
    std::vector<std::string> order_;        // folded names, in creation order
    std::optional<long long> entriesVersion_;
    bool edited_ = false;
    sqlite3* scratch_ = nullptr;
};

}  // namespace kp::ado
