/*
 * Derives the expected column changes by parsing the same SQL constants the run uses, so that
 * table, column, type and size are not written down twice.
 */
#include "conversion/ConversionTarget.h"

#include "ado/ColumnTypes.h"
#include "ado/SqlNames.h"
#include "conversion/ArchiveTexts.h"

namespace kp::conversion {

bool AcceptsZeroLengthWhenConverted(ado::DataTypeEnum type, std::string_view column) {
    return type == ado::adVarWChar && !ado::SameName(column, kKeyColumn) &&
           !ado::SameName(column, kModifiedByColumn);
}

// The result keeps the statement pointer itself, so the text must outlive it. A text type without
// a size gets kDefaultTextSize; any other type gets 0.
Widening WideningBy(const char* statement) {
    const ado::AlterColumnStatement alter = ado::ParseAlterColumn(statement).value();
    const ado::DataTypeEnum type = ado::AdoTypeOfName(alter.typeName);
    return {statement, alter.table, alter.column, type,
            type == ado::adVarWChar ? alter.typeSize.value_or(ado::kDefaultTextSize) : 0};
}

const std::vector<Widening>& Widenings() {
    // Parsed once, on the first call; later calls return the same vector.
    static const std::vector<Widening> widenings{
        WideningBy(kWidenScriptCode), WideningBy(kWidenQueryItemName), WideningBy(kWidenQueryTableName)};
    return widenings;
}

}  // namespace kp::conversion
