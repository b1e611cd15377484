#include "ado/DefinitionRereads.h"

#include <algorithm>
#include <string>
#include <utility>

#include "ado/SqlTokenizer.h"
#include "platform/Error.h"

namespace kp::ado {
namespace {

// Each place is where a part begins or where it ends: an insertion right at the end of a part
// leaves the part's end where it is, and moves what begins there.
template <class Move>
void MoveCheckPlaces(CheckClause& check, const Move& move) {
    check.span = {move(check.span.lead, false), move(check.span.begin, true), move(check.span.end, false)};
    check.expressionBegin = move(check.expressionBegin, true);
    check.expressionEnd = move(check.expressionEnd, false);
    for (SqlToken& token : check.expression) {
        token.begin = move(token.begin, true);
        token.end = move(token.end, false);
    }
}

template <class Move>
void MoveColumnPlaces(ColumnDefinition& column, const Move& move) {
    column.span = {move(column.span.lead, false), move(column.span.begin, true),
                   move(column.span.end, false)};
    // A column without a type keeps typeBegin == typeEnd at the end of its name. Text inserted
    // there comes after the name, so that place stays with the name, as an end does.
    column.typeBegin = move(column.typeBegin, column.typeBegin != column.typeEnd);
    column.typeEnd = move(column.typeEnd, false);
    column.clausesEnd = move(column.clausesEnd, false);
    for (CheckClause& check : column.checks) MoveCheckPlaces(check, move);
}

}  // namespace

template <class Move>
void DefinitionRereads::MovePlaces(TableDefinition& table, const Move& move) {
    for (ColumnDefinition& column : table.columns_) MoveColumnPlaces(column, move);
    for (KeyDefinition& key : table.keys_)
        key.span = {move(key.span.lead, false), move(key.span.begin, true), move(key.span.end, false)};
    for (CheckClause& check : table.checks_) MoveCheckPlaces(check, move);
    table.itemsBegin_ = move(table.itemsBegin_, false);
    table.itemsEnd_ = move(table.itemsEnd_, true);
}

std::optional<TableDefinition> DefinitionRereads::WithColumnAppended(const TableDefinition& before,
                                                                     std::string_view columnSql) {
    const std::size_t at = before.columns_.back().span.end;
    if (!KeepsTokensApart(before.sql_, at)) return std::nullopt;
    // The column read after another and a comma, as it stands in the new text.
    const std::string head = "CREATE TABLE t (x, ";
    std::optional<TableDefinition> read;
    try {
        read = TableDefinition::Parse(head + std::string(columnSql) + ")");
    } catch (const Error&) {
        // No shortcut for a column that does not read on its own: the caller parses the whole
        // new text, and that parse raises the error.
        return std::nullopt;
    }
    if (read->columns_.size() != 2 || !read->keys_.empty()) return std::nullopt;
    const std::size_t added = columnSql.size() + 2;
    TableDefinition table = before;
    table.sql_ = before.WithColumnAppended(columnSql);
    MovePlaces(table, [&](std::size_t place, bool begins) {
        return place > at || (begins && place == at) ? place + added : place;
    });
    // The first table constraint now follows the new column.
    for (KeyDefinition& key : table.keys_) {
        if (!key.columnLevel && key.span.lead == at) key.span.lead = at + added;
    }
    for (CheckClause& check : table.checks_) {
        if (check.span.lead == at) check.span.lead = at + added;
    }
    ColumnDefinition column = std::move(read->columns_.back());
    MoveColumnPlaces(column, [&](std::size_t place, bool) { return place + at + 2 - head.size(); });
    table.columns_.push_back(std::move(column));
    return table;
}

std::optional<TableDefinition> DefinitionRereads::WithoutCheck(const TableDefinition& before,
                                                               const CheckClause& check) {
    const std::size_t lead = check.span.lead, end = check.span.end;
    if (!KeepsTokensApart(before.sql_, end) || check.afterNameAlone) return std::nullopt;
    // A clause that a column's relation ends right before: what follows the clause, DEFERRABLE
    // for one, may then be read as part of the relation.
    for (const KeyDefinition& key : before.keys_) {
        if (key.columnLevel && key.type == adKeyForeign && key.span.end == lead) return std::nullopt;
    }
    TableDefinition table = before;
    table.sql_ = before.WithEdits({{lead, end, ""}});
    for (ColumnDefinition& column : table.columns_) {
        std::erase_if(column.checks, [&](const CheckClause& clause) {
            return clause.span.lead == lead && clause.span.end == end;
        });
    }
    MovePlaces(table, [&](std::size_t place, bool) { return place >= end ? place - (end - lead) : place; });
    return table;
}

}  // namespace kp::ado
