#include "ado/TableInfo.h"

#include <algorithm>

#include "ado/ColumnRules.h"
#include "ado/SqlNames.h"
#include "platform/Error.h"
#include "platform/Quoted.h"

namespace kp::ado {

const ColumnInfo* TableInfo::FindColumn(std::string_view name) const {
    for (const ColumnInfo& column : columns) {
        if (SameName(column.name, name)) return &column;
    }
    return nullptr;
}

DataTypeEnum StoredType(const ColumnDefinition& column) {
    // A text without a size holds texts of any length, whichever name another program gave it.
    // A known name counts only where the engine keeps the values as that name says: a comment in
    // the type can change the engine's affinity.
    const std::optional<DataTypeEnum> known = KnownType(column.typeName);
    if (known && AffinityOfType(column.declaredType) == AffinityOfType(column.typeName))
        return *known == adVarWChar && column.typeArguments.empty() ? adLongVarWChar : *known;
    switch (AffinityOfType(column.declaredType)) {
        case Affinity::Integer:
            return adInteger;
        case Affinity::Real:
            return adDouble;
        case Affinity::Text:
            return column.typeArguments.empty() ? adLongVarWChar : adVarWChar;
        case Affinity::Numeric:
            return adNumeric;
        case Affinity::Blob:
            break;
    }
    return adLongVarBinary;
}

namespace {

// A text's or a binary's size, a decimal's precision and scale: what its type's parentheses hold.
// A text's size and its zero-length text are what the column accepts, the CHECK clauses of
// another program included.
ColumnInfo ReadColumnInfo(const TableDefinition& table, const ColumnDefinition& column) {
    DataTypeEnum type = StoredType(column);
    ColumnInfo info{column.name, type, 0, false};
    if (IsTextType(type)) {
        const ColumnRules own = ReadColumnRules(column);
        const OtherRules other = ReadOtherRules(table, column);
        info.allowZeroLength = !own.refusesZeroLength && !other.refusesZeroLength;
        info.otherRules = other.unknown;
        if (type == adVarWChar) {
            info.definedSize =
                std::min({TextSizeOf(column.typeArguments), own.maxLength.value_or(kMaxTextSize),
                          other.maxLength.value_or(kMaxTextSize)});
        }
    } else if (type == adVarBinary) {
        std::vector<long> size = TypeNumbers(column.typeArguments);
        info.definedSize = size.empty() ? kDefaultBinarySize : size[0];
    } else if (type == adNumeric) {
        std::vector<long> digits = TypeNumbers(column.typeArguments);
        info.precision = static_cast<int>(digits.empty() ? kDefaultDecimalPrecision : digits[0]);
        info.numericScale = static_cast<int>(digits.size() > 1 ? digits[1] : 0);
    }
    return info;
}

// The column's report; raises naming the column.
ColumnInfo ReadNamedColumnInfo(const TableDefinition& table, const ColumnDefinition& column) {
    try {
        return ReadColumnInfo(table, column);
    } catch (const Error& error) {
        throw Error(error.Number(), error.Description() + " nella colonna " + Quoted(column.name));
    }
}

}  // namespace

TableInfo ReadTableInfo(TableDefinition definition) {
    std::vector<ColumnInfo> columns;
    for (const ColumnDefinition& column : definition.Columns())
        columns.push_back(ReadNamedColumnInfo(definition, column));
    return {std::move(definition), std::move(columns)};
}

TableInfo ReadTableInfo(TableDefinition definition, const TableInfo& before, std::string_view changed) {
    std::vector<ColumnInfo> columns;
    const std::vector<ColumnDefinition>& definitions = definition.Columns();
    for (std::size_t i = 0; i < definitions.size(); ++i) {
        const bool kept = i < before.columns.size() && !SameName(definitions[i].name, changed);
        columns.push_back(kept ? before.columns[i] : ReadNamedColumnInfo(definition, definitions[i]));
    }
    return {std::move(definition), std::move(columns)};
}

}  // namespace kp::ado
