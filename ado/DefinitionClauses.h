#pragma once

#include <string>

#include "ado/TableDefinition.h"

namespace kp::ado {

// What a column's definition says beyond its name, its type, its keys and the layer's own rules
// of a text column: NOT NULL, DEFAULT, COLLATE, its other CHECK clauses, GENERATED ... as
// written, one blank between tokens. Empty when it says nothing more.
std::string ColumnClauses(const TableDefinition& table, const ColumnDefinition& column);

// What a table's definition says beyond its name, its columns and its keys: its CHECK clauses
// and what follows the parentheses (WITHOUT ROWID, STRICT), as written, one blank between tokens.
std::string TableClauses(const TableDefinition& table);

}  // namespace kp::ado
