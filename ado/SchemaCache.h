#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ado/LayerConnection.h"
#include "ado/TableInfo.h"

namespace kp::ado {

class Connection;
class Statement;

// True for the engine's and the product's own tables, which are never archive tables.
bool IsSystemTableName(std::string_view name);

enum class SchemaObjectKind { Table, VirtualTable, View };

struct SchemaObject {
    std::string name;
    std::int64_t rowid;
    SchemaObjectKind kind;
};

// One column of a relation that refers to a table, as the engine read it: the child table and
// the column referred to (none for the primary key).
struct ReferringColumn {
    std::string child;
    std::optional<std::string> related;
};

// What the layer knows of the archive's schema: the name, row and kind of every table and view,
// read once and read again only when another connection has changed the schema. A definition
// is read from its own row when it is asked for, never the whole schema, so that a table the
// layer cannot read blocks nothing but the operations on it. The last definition read or stored
// by the layer is kept, parsed when asked for, and read again only after a step of a statement
// of the caller's other than a query, which may have rolled it back.
class SchemaCache {
  public:
    explicit SchemaCache(Connection& connection);
    ~SchemaCache();
    SchemaCache(const SchemaCache&) = delete;
    SchemaCache& operator=(const SchemaCache&) = delete;

    // An ordinary table. Raises ErrorNumber::ItemNotFound naming it, and saying what it is when
    // the name is a view's or a virtual table's.
    const SchemaObject& Table(std::string_view name);
    // Any table or view of that name, system ones included.
    bool Exists(std::string_view name);
    // The ordinary tables, system ones excluded, in the order they were made.
    std::vector<std::string> TableNames();
    // A table that belongs to a virtual table, which keeps its rows in it.
    bool IsShadowTable(const SchemaObject& table);
    // The columns of every relation that refers to the table, in the order of the tables and
    // their keys. The engine's relations are read in one pass over the schema, once for each of
    // its views of it: a new version, an announcement or a rollback, a change of the caller's.
    std::vector<ReferringColumn> ReferringColumns(std::string_view table);

    // The table's stored definition, parsed, with what the catalog reports of its columns.
    // Raises naming the table when it cannot be read.
    std::shared_ptr<const TableInfo> Definition(const SchemaObject& table);
    // The table's row holds this definition now, as the layer has just read or stored it; read,
    // when given, is what a parse of it would give.
    void Stored(const SchemaObject& table, std::string sql, std::shared_ptr<const TableInfo> read = nullptr);

    // After the layer's own CREATE TABLE: the rows past lastRowid are the new ones.
    std::int64_t LastRowid();
    void CreatedAfter(std::int64_t lastRowid);
    // The schema's version is now this one, with nothing else changed.
    void Current(long long version);
    long long Version();
    // After a rollback: what was read may be gone.
    void Forget();

  private:
    void LoadIfChanged();
    void Add(std::string name, std::int64_t rowid, SchemaObjectKind kind);
    Statement& Kept(std::unique_ptr<Statement>& statement, const char* sql);

    LayerConnection connection_;
    std::map<std::string, SchemaObject> objects_;  // by folded name
    std::vector<std::string> order_;               // folded names, in creation order
    std::optional<long long> version_;
    // When the version was last read: in which transaction, after how many of the caller's changes.
    struct VersionCheck {
        std::uint64_t transaction;
        std::uint64_t callerChanges;
        bool operator==(const VersionCheck&) const = default;
    };
    std::optional<VersionCheck> checked_;
    std::unique_ptr<Statement> versionQuery_, textQuery_;
    // The stored text of one table's row as it was last read or stored, its parse once asked for.
    struct KnownDefinition {
        std::int64_t rowid;
        std::string sql;
        std::uint64_t callerChanges;  // the connection's, when the text was known
        std::shared_ptr<const TableInfo> parsed;
    };
    std::optional<KnownDefinition> known_;
    // The engine's relations by the folded name of the table they refer to.
    struct Relations {
        std::map<std::string, std::vector<ReferringColumn>> byRelatedTable;
        std::uint64_t callerChanges;
    };
    std::optional<Relations> relations_;
};

}  // namespace kp::ado
