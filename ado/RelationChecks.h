#pragma once

#include <string>
#include <vector>

#include "ado/TableDefinition.h"

namespace kp::ado {

// The columns a relation refers to: those it names, or the related table's primary key.
std::vector<std::string> ReferencedColumns(const KeyDefinition& key, const TableDefinition& related);

// True when the columns are the related table's primary key or one of its unique keys: the
// engine checks a relation only against such a key.
bool IsKeyOf(const TableDefinition& related, const std::vector<std::string>& columns);

// The key columns of every unique index of a table over all its rows (?1), with their
// collations, each index's in its order: the engine checks a relation against such an index as
// against a unique key.
inline constexpr const char* kUniqueIndexColumnsQuery =
    "SELECT i.name, x.name, x.coll FROM pragma_index_list(?1) AS i, pragma_index_xinfo(i.name) AS x "
    "WHERE i.\"unique\" AND NOT i.partial AND x.key ORDER BY i.seq, x.seqno";

struct IndexColumn {
    std::string index;
    std::string column;
    std::string collation;
};

// True when one of the indexes holds exactly the columns, in any order, each with the collation
// the related table gives it, as the engine requires of the key a relation refers to.
bool IsUniqueIndexOf(const TableDefinition& related, const std::vector<IndexColumn>& indexColumns,
                     const std::vector<std::string>& columns);

// A query whose one row, if any, is a row of the child whose values have no match in the
// related table: the rows a new relation would break.
std::string OrphanQuery(const std::string& child, const std::vector<std::string>& columns,
                        const std::string& related, const std::vector<std::string>& relatedColumns);

// The text of a new relation, as a table constraint.
std::string RelationSql(const std::string& name, const std::vector<std::string>& columns,
                        const std::string& related, const std::vector<std::string>& relatedColumns,
                        RuleEnum updateRule, RuleEnum deleteRule);

// The columns of every table's relations, as the engine read them: the table each refers to, the
// child table and the column referred to (null for the primary key). Only a definition that holds
// the word REFERENCES (LIKE ignores the case of its letters) can have a relation: the engine is
// asked of those alone, since asking of a table looks its name up among all of them.
inline constexpr const char* kRelationsQuery =
    "SELECT f.\"table\", m.name, f.\"to\" FROM sqlite_schema AS m, pragma_foreign_key_list(m.name) AS f "
    "WHERE m.type = 'table' AND m.sql LIKE '%REFERENCES%' ORDER BY m.rowid, f.id, f.seq";

}  // namespace kp::ado
