#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ado/Types.h"

namespace kp::ado {

// The type names the layer understands, Jet's and the ones it stores, and the type it stores
// for each ADO type. AdoTypeOfName raises for any other name.
std::optional<DataTypeEnum> KnownType(std::string_view typeName);
DataTypeEnum AdoTypeOfName(std::string_view typeName);
std::string StoredTypeName(DataTypeEnum type);
bool IsTextType(DataTypeEnum type);

// The engine's affinity of a declared type, by its own rules: how it keeps the column's values.
enum class Affinity { Text, Numeric, Integer, Real, Blob };
Affinity AffinityOfType(std::string_view declaredType);

// Jet's ALTER TABLE t ALTER [COLUMN] c type[(size)], any letter case.
struct AlterColumnStatement {
    std::string table;
    std::string column;
    std::string typeName;
    std::optional<long> typeSize;
};

// Empty when the text is not that statement.
std::optional<AlterColumnStatement> ParseAlterColumn(std::string_view sql);

// The whole numbers a type's parentheses hold, "18, 4" in DECIMAL(18, 4). Raises
// ErrorNumber::InvalidArgument, saying why, for anything else.
std::vector<long> TypeNumbers(std::string_view typeArguments);

// The size of a text type, "50" in VARCHAR(50): a whole number from 1 to kMaxTextSize. Raises
// ErrorNumber::InvalidArgument, saying why, for anything else.
long TextSizeOf(std::string_view typeArguments);

}  // namespace kp::ado
