#pragma once

#include <optional>
#include <string_view>

#include "ado/TableDefinition.h"

namespace kp::ado {

// The definition of a text after one small edit, read without parsing the whole text again:
// what TableDefinition::Parse reads of the new text, the places of every part moved by the edit.
// A conversion appends columns and removes rules in thousands of tables; each edit then costs
// what its own text costs, not what the table's does.
class DefinitionRereads {
  public:
    // The text table.WithColumnAppended(columnSql) makes. None where the text that follows the
    // last column does not begin with a blank, a comma or a parenthesis (the new text could then
    // join the tokens around it), where the column does not read on its own, or where it defines
    // a key: the whole new text must then be parsed.
    static std::optional<TableDefinition> WithColumnAppended(const TableDefinition& table,
                                                             std::string_view columnSql);
    // The text less one of its columns' CHECK clauses. None where the text that follows the
    // clause does not begin with a blank, a comma or a parenthesis, where a CONSTRAINT name
    // standing alone before the clause would name the next one, or where a relation of the
    // column ends right before it.
    static std::optional<TableDefinition> WithoutCheck(const TableDefinition& table,
                                                       const CheckClause& check);

  private:
    // Moves every place in the text that the definition keeps.
    template <class Move>
    static void MovePlaces(TableDefinition& table, const Move& move);
};

}  // namespace kp::ado
