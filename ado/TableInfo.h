#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ado/TableDefinition.h"
#include "ado/Types.h"

namespace kp::ado {

// What the catalog reports of one column, all of it read from the column's own definition.
struct ColumnInfo {
    std::string name;
    DataTypeEnum type;
    long definedSize;
    bool allowZeroLength;
    int precision = 0;     // of an adNumeric
    int numericScale = 0;  // of an adNumeric
    // A text column that a CHECK of another program also limits, in a way the layer cannot read.
    bool otherRules = false;
};

// A stored table as the catalog sees it: its definition and each column's report.
struct TableInfo {
    TableDefinition definition;
    std::vector<ColumnInfo> columns;

    const ColumnInfo* FindColumn(std::string_view name) const;
};

// The type a stored column reports: the layer's own names first, then the engine's affinity; a
// text without a size is a long text.
DataTypeEnum StoredType(const ColumnDefinition& column);

// Raises ErrorNumber::InvalidArgument, saying why, when a text column's size cannot be read.
TableInfo ReadTableInfo(TableDefinition definition);
// The same for a definition that differs from before's only in one column, changed or appended:
// what the catalog reports of the others is kept.
TableInfo ReadTableInfo(TableDefinition definition, const TableInfo& before, std::string_view column);

}  // namespace kp::ado
