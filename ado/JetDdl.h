#pragma once

#include <string>

#include "ado/TableDefinition.h"

namespace kp::ado {

// The definition the layer stores for a CREATE TABLE in Jet's DDL: each column's type in the
// layer's own names, a text column's size in its type and its rules beside it, and a counter
// column as the engine's autoincrementing key; everything else of the statement (NOT NULL,
// DEFAULT, CHECK, COLLATE, keys and relations with all their rules) as it is written. Raises
// ErrorNumber::InvalidArgument or ItemAlreadyExists, saying why, for what no table can hold.
std::string StoredTableSql(const TableDefinition& jet);

}  // namespace kp::ado
