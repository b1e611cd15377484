/*
 * Answers questions about the archive's tables from memory, rereading sqlite_schema only when it
 * may have changed. The list of objects is tied to the schema version, and a new version drops the
 * kept definition and the relations with it. Those two also carry the count of the caller's
 * changes and are read again when it moves. The layer reports its own edits through Stored,
 * CreatedAfter and Current, and a rollback through Forget. A reference returned by Table points
 * into the list, so it must not be used after a reload.
 */
#include "ado/SchemaCache.h"

#include "ado/Connection.h"
#include "ado/RelationChecks.h"
#include "ado/SqlNames.h"
#include "platform/Error.h"
#include "platform/Quoted.h"

namespace kp::ado {
namespace {

// The engine writes every virtual table's definition with these words first.
constexpr const char* kObjectsQuery =
    "SELECT name, rowid, type = 'view', sql LIKE 'CREATE VIRTUAL TABLE %' FROM sqlite_schema "
    "WHERE type IN ('table', 'view') AND rowid > ?1 ORDER BY rowid";

}  // namespace

bool IsSystemTableName(std::string_view name) {
    // Searching backwards from position 0 tests only the start of the name, so "my_sqlite_x" is
    // not a system name.
    std::string folded = FoldCase(name);
    return folded.rfind("sqlite_", 0) == 0 || folded.rfind("kp_sys_", 0) == 0;
}

SchemaCache::SchemaCache(Connection& connection) : connection_(connection) {}

SchemaCache::~SchemaCache() = default;

// Kept for the life of the connection and not keeping it alive: the cache belongs to it.
Statement& SchemaCache::Kept(std::unique_ptr<Statement>& statement, const char* sql) {
    if (!statement) statement = connection_.PrepareKept(sql);
    // Reset on entry as well, because an earlier use that ended in an exception may have left the
    // statement in the middle of its rows, where SQLite refuses new bindings.
    statement->Reset();
    return *statement;
}

long long SchemaCache::Version() {
    Statement& query = Kept(versionQuery_, "PRAGMA schema_version");
    query.Step();
    long long version = query.ColumnInteger(0);
    // Ended at once: outside a transaction, a query left on its row would keep a read lock on the
    // file.
    query.Reset();
    return version;
}

void SchemaCache::Add(std::string name, std::int64_t rowid, SchemaObjectKind kind) {
    std::string folded = FoldCase(name);
    order_.push_back(folded);
    objects_[folded] = {std::move(name), rowid, kind};
}

// In the connection's own transaction, for writing or for reading, nothing but its own statements
// changes the schema it sees: the version is read again only after a step of the caller's that may
// have changed it.
void SchemaCache::LoadIfChanged() {
    const VersionCheck check{connection_.TransactionNumber(), connection_.CallerChanges()};
    // Outside a transaction another connection may change the schema at any moment, so there the
    // version is read on each call.
    if (version_ && connection_.SeesOneState() && checked_ == check) return;
    long long version = Version();
    checked_ = check;
    if (version_ == version) return;
    objects_.clear();
    order_.clear();
    // The definition and the relations go too: under a new version a rowid may belong to another
    // table.
    known_.reset();
    relations_.reset();
    // Rowids in sqlite_schema start at 1, so 0 loads the whole list.
    CreatedAfter(0);
    version_ = version;
}

// The bound must come from LastRowid before the CREATE TABLE ran. If it gave 12, the new table is
// at 13 and only that row is added; too low a bound would list older tables twice in order_.
void SchemaCache::CreatedAfter(std::int64_t lastRowid) {
    auto query = connection_.PrepareInternal(kObjectsQuery);
    query->Bind(1, lastRowid);
    while (query->Step()) {
        SchemaObjectKind kind = query->ColumnInteger(2)   ? SchemaObjectKind::View
                                : query->ColumnInteger(3) ? SchemaObjectKind::VirtualTable
                                                          : SchemaObjectKind::Table;
        Add(query->ColumnText(0), query->ColumnInteger(1), kind);
    }
}

std::int64_t SchemaCache::LastRowid() {
    // The maximum over no rows is null, turned here into 0 so that an empty schema also gives a
    // usable bound.
    auto query = connection_.PrepareInternal("SELECT coalesce(max(rowid), 0) FROM sqlite_schema");
    query->Step();
    return query->ColumnInteger(0);
}

void SchemaCache::Current(long long version) {
    // Left unset when the list was never loaded, since giving it a version would make
    // LoadIfChanged take an empty list for a current one.
    if (version_) version_ = version;
    relations_.reset();
}

void SchemaCache::Forget() {
    // The list itself stays, but without a version LoadIfChanged can neither return early nor find
    // a match, so the next lookup rebuilds it.
    version_.reset();
    known_.reset();
    relations_.reset();
}

const SchemaObject& SchemaCache::Table(std::string_view name) {
    LoadIfChanged();
    auto found = objects_.find(FoldCase(name));
    // A system table is reported as missing even when it is there, though Exists does find it.
    if (found == objects_.end() || IsSystemTableName(name)) {
        throw Error(ErrorNumber::ItemNotFound, "La tabella " + Quoted(name) + " non esiste nell'archivio.");
    }
    switch (found->second.kind) {
        case SchemaObjectKind::Table:
            return found->second;
        case SchemaObjectKind::View:
            throw Error(ErrorNumber::ItemNotFound,
                        Quoted(found->second.name) + " non è una tabella dell'archivio: è una vista.");
        case SchemaObjectKind::VirtualTable:
            break;
    }
    throw Error(ErrorNumber::ItemNotFound,
                Quoted(found->second.name) + " non è una tabella dell'archivio: è una tabella virtuale.");
}

bool SchemaCache::Exists(std::string_view name) {
    LoadIfChanged();
    return objects_.count(FoldCase(name)) != 0;
}

std::vector<std::string> SchemaCache::TableNames() {
    LoadIfChanged();
    std::vector<std::string> names;
    for (const std::string& folded : order_) {
        const SchemaObject& object = objects_[folded];
        if (object.kind == SchemaObjectKind::Table && !IsSystemTableName(object.name))
            names.push_back(object.name);
    }
    return names;
}

std::vector<ReferringColumn> SchemaCache::ReferringColumns(std::string_view table) {
    LoadIfChanged();
    // A new version, Current and Forget have already dropped the relations; the count catches what
    // they do not, such as a rollback by the caller's own statement.
    if (!relations_ || relations_->callerChanges != connection_.CallerChanges()) {
        Relations relations{{}, connection_.CallerChanges()};
        auto query = connection_.PrepareInternal(kRelationsQuery);
        while (query->Step()) {
            relations.byRelatedTable[FoldCase(query->ColumnText(0))].push_back(
                {query->ColumnText(1),
                 query->ColumnIsNull(2) ? std::nullopt : std::optional<std::string>(query->ColumnText(2))});
        }
        // Assigned only after the whole pass, so an error while reading never leaves a partial map
        // in use.
        relations_ = std::move(relations);
    }
    const auto found = relations_->byRelatedTable.find(FoldCase(table));
    return found == relations_->byRelatedTable.end() ? std::vector<ReferringColumn>{} : found->second;
}

// As the engine tells them: the name up to its last underscore is a virtual table's.
bool SchemaCache::IsShadowTable(const SchemaObject& table) {
    // For "a_b_data" the owner looked up is "a_b". The list is used as it stands, without a
    // reload, so that the caller's reference to the table stays valid.
    std::size_t underscore = table.name.rfind('_');
    if (underscore == std::string::npos) return false;
    auto owner = objects_.find(FoldCase(std::string_view(table.name).substr(0, underscore)));
    return owner != objects_.end() && owner->second.kind == SchemaObjectKind::VirtualTable;
}

std::shared_ptr<const TableInfo> SchemaCache::Definition(const SchemaObject& table) {
    const std::uint64_t callerChanges = connection_.CallerChanges();
    if (!known_ || known_->rowid != table.rowid || known_->callerChanges != callerChanges) {
        Statement& query = Kept(textQuery_, "SELECT sql FROM sqlite_schema WHERE rowid = ?1");
        query.Bind(1, table.rowid);
        std::string sql = query.Step() ? query.ColumnText(0) : std::string();
        query.Reset();
        // The caller's change left this text alone, so its parse is kept and only the count is
        // renewed.
        if (known_ && known_->rowid == table.rowid && known_->sql == sql) {
            known_->callerChanges = callerChanges;
        } else {
            Stored(table, std::move(sql));
        }
    }
    if (!known_->parsed) {
        try {
            // Shared, so a caller can go on using its result after another table's definition has
            // replaced this one.
            known_->parsed =
                std::make_shared<const TableInfo>(ReadTableInfo(TableDefinition::Parse(known_->sql)));
        } catch (const Error& error) {
            throw Error(error.Number(), "La tabella " + Quoted(table.name) +
                                            " non si può leggere: " + error.Description() + ".");
        }
    }
    return known_->parsed;
}

void SchemaCache::Stored(const SchemaObject& table, std::string sql, std::shared_ptr<const TableInfo> read) {
    // There is room for one definition, so this drops any other table's. Without a parse handed
    // in, the next call to Definition makes one from the text.
    known_ = KnownDefinition{table.rowid, std::move(sql), connection_.CallerChanges(), std::move(read)};
}

}  // namespace kp::ado
