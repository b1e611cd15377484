/*
 * Finds the key a relation refers to, decides whether that key is one the engine accepts, and
 * writes the SQL that looks for orphan rows or declares the relation. Nothing here runs SQL: the
 * functions compare definitions already read and return text or answers. Child and related columns
 * are paired by position, so both lists must keep the same order and length; only the key and
 * index tests ignore order.
 */
#include "ado/RelationChecks.h"

#include <algorithm>

#include "ado/SqlNames.h"

namespace kp::ado {
namespace {

std::string NameList(const std::vector<std::string>& columns) {
    std::string list;
    for (const std::string& column : columns) list += (list.empty() ? "" : ", ") + QuoteName(column);
    return list;
}

// Null for adRINone: the clause is then left out, and SQL's default of no action applies.
const char* RuleSql(RuleEnum rule) {
    switch (rule) {
        case adRICascade:
            return "CASCADE";
        case adRISetNull:
            return "SET NULL";
        case adRISetDefault:
            return "SET DEFAULT";
        case adRINone:
            break;
    }
    return nullptr;
}

}  // namespace

std::vector<std::string> ReferencedColumns(const KeyDefinition& key, const TableDefinition& related) {
    if (!key.relatedColumns.empty()) return key.relatedColumns;
    for (const KeyDefinition& candidate : related.Keys()) {
        if (candidate.type == adKeyPrimary) return candidate.columns;
    }
    // Empty when the relation names no columns and the related table has no primary key, so
    // callers must expect it.
    return {};
}

bool IsKeyOf(const TableDefinition& related, const std::vector<std::string>& columns) {
    return std::any_of(related.Keys().begin(), related.Keys().end(), [&](const KeyDefinition& key) {
        // The sizes are compared first because is_permutation, given only the start of the second
        // range, reads as many elements from it as the key has. A key on (a, b) matches (b, a) but
        // not (a).
        return key.type != adKeyForeign && key.columns.size() == columns.size() &&
               std::is_permutation(key.columns.begin(), key.columns.end(), columns.begin(),
                                   [](const std::string& a, const std::string& b) { return SameName(a, b); });
    });
}

bool IsUniqueIndexOf(const TableDefinition& related, const std::vector<IndexColumn>& indexColumns,
                     const std::vector<std::string>& columns) {
    for (auto first = indexColumns.begin(); first != indexColumns.end();) {
        // One run of rows with the same index name is one index, which holds only if its rows are
        // adjacent, as kUniqueIndexColumnsQuery orders them. Rows (i1, a), (i1, b), (i2, c) make
        // runs of two and one.
        auto last = std::find_if(first, indexColumns.end(),
                                 [&](const IndexColumn& column) { return column.index != first->index; });
        const bool matches =
            static_cast<std::size_t>(last - first) == columns.size() &&
            std::all_of(first, last, [&](const IndexColumn& indexed) {
                const ColumnDefinition* column = related.FindColumn(indexed.column);
                // A column without a collation of its own compares as BINARY, SQLite's default, so
                // a NOCASE index over it does not match.
                const std::string collation =
                    !column || column->collation.empty() ? std::string("BINARY") : column->collation;
                return column && SameName(indexed.collation, collation) &&
                       std::any_of(columns.begin(), columns.end(), [&](const std::string& wanted) {
                           return SameName(wanted, indexed.column);
                       });
            });
        if (matches) return true;
        first = last;
    }
    return false;
}

std::string OrphanQuery(const std::string& child, const std::vector<std::string>& columns,
                        const std::string& related, const std::vector<std::string>& relatedColumns) {
    // The aliases keep the two sides apart when a table refers to itself. The list of columns must
    // not be empty, or the inner WHERE would have no condition.
    std::string query = "SELECT 1 FROM " + QuoteName(child) + " AS c WHERE";
    std::string match;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // One null column exempts the whole row, as in the engine's own check: (1, NULL) is no
        // orphan even when 1 has no match.
        query += " c." + QuoteName(columns[i]) + " IS NOT NULL AND";
        match += (i ? " AND p." : " p.") + QuoteName(relatedColumns[i]) + " = c." + QuoteName(columns[i]);
    }
    return query + " NOT EXISTS (SELECT 1 FROM " + QuoteName(related) + " AS p WHERE" + match + ") LIMIT 1";
}

std::string RelationSql(const std::string& name, const std::vector<std::string>& columns,
                        const std::string& related, const std::vector<std::string>& relatedColumns,
                        RuleEnum updateRule, RuleEnum deleteRule) {
    std::string sql = "CONSTRAINT " + QuoteName(name) + " FOREIGN KEY (" + NameList(columns) +
                      ") REFERENCES " + QuoteName(related) + " (" + NameList(relatedColumns) + ")";
    if (const char* rule = RuleSql(updateRule)) sql += std::string(" ON UPDATE ") + rule;
    if (const char* rule = RuleSql(deleteRule)) sql += std::string(" ON DELETE ") + rule;
    return sql;
}

}  // namespace kp::ado
