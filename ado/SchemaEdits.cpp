/*
 * Writes changed table definitions straight into SQLite's schema table and records, under folded
 * names, what the engine has not read yet. Write marks a table as edited; the caller adds appended
 * columns and changed keys separately. Announce then raises the schema version and clears all
 * three sets through Forget.
 */
#include "ado/SchemaEdits.h"

#include "ado/Connection.h"
#include "ado/SqlNames.h"

namespace kp::ado {
namespace {

// The newline keeps pairs apart: "ab" + "c" and "a" + "bc" would otherwise both give "abc".
std::string ColumnKey(std::string_view table, std::string_view column) {
    return FoldCase(table) + "\n" + FoldCase(column);
}

}  // namespace

SchemaEdits::SchemaEdits(Connection& connection) : connection_(connection) {}

SchemaEdits::~SchemaEdits() = default;

void SchemaEdits::Write(std::string_view table, std::int64_t rowid, const std::string& sql) {
    if (!ownEdit_) ownEdit_.emplace(connection_.Handle());
    // By rowid: the schema table has no index on its names.
    if (!update_) update_ = connection_.PrepareKept("UPDATE sqlite_schema SET sql = ?1 WHERE rowid = ?2");
    // The statement is kept between writes, and SQLite rejects binding to one already stepped
    // until it is reset.
    update_->Reset();
    update_->Bind(1, sql).Bind(2, rowid);
    update_->Run();
    editedTables_.insert(FoldCase(table));
}

long long SchemaEdits::Announce(long long currentVersion) {
    long long version = currentVersion + 1;
    // EndOwnEdit may have run since the last Write, and defensive mode ignores a new
    // schema_version.
    if (!ownEdit_) ownEdit_.emplace(connection_.Handle());
    try {
        connection_.ExecuteInternal("PRAGMA schema_version = " + std::to_string(version));
    } catch (...) {
        // Only the mode ends here: the sets stay, so Pending() still holds after a failed
        // announcement.
        EndOwnEdit();
        throw;
    }
    Forget();
    return version;
}

void SchemaEdits::Forget() {
    EndOwnEdit();
    appendedColumns_.clear();
    changedKeys_.clear();
    editedTables_.clear();
}

bool SchemaEdits::Edited(std::string_view table) const {
    return editedTables_.count(FoldCase(table)) != 0;
}

void SchemaEdits::ColumnAppended(std::string_view table, std::string_view column) {
    appendedColumns_.insert(ColumnKey(table, column));
}

bool SchemaEdits::IsUnknownToTheEngine(std::string_view table, std::string_view column) const {
    return appendedColumns_.count(ColumnKey(table, column)) != 0;
}

void SchemaEdits::KeysChanged(std::string_view table) {
    changedKeys_.insert(FoldCase(table));
}

bool SchemaEdits::KeysUnknownToTheEngine(std::string_view table) const {
    return changedKeys_.count(FoldCase(table)) != 0;
}

}  // namespace kp::ado
