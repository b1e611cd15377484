/*
 * Works out, without touching an archive, what a conversion should leave: the schema after its
 * changes and the rows it inserts. The schema is a copy edited step by step with the conversion's
 * own names, widenings and key rules. The rows pair the conversion's catalogue values with the
 * column names parsed from its insert statements, so a change to those constants carries over
 * here.
 */
#include "tools/kparchive/ConvertedSchema.h"

#include <algorithm>

#include "ado/SqlNames.h"
#include "ado/SqlTokenizer.h"
#include "conversion/ArchiveTexts.h"
#include "conversion/ConversionTarget.h"
#include "conversion/ScriptEventCatalogue.h"

namespace kp::tools {
namespace {

using namespace kp::conversion;

void UpgradeArchiveTable(TableShape& table) {
    if (!table.FindColumn(kTimestampColumn))
        table.columns.push_back({kTimestampColumn, ado::adDate, 0, false, {}});
    // Runs after the timestamp column is appended, so that a column added just above is judged
    // like the others. A flag already set is never cleared.
    for (ColumnShape& column : table.columns) {
        if (AcceptsZeroLengthWhenConverted(column.type, column.name)) column.allowZeroLength = true;
    }
}

void Widen(ArchiveSchema& schema, const Widening& widening) {
    TableShape* table = schema.FindTable(widening.table);
    ColumnShape* column = table ? table->FindColumn(widening.column) : nullptr;
    // A widening whose table or column the archive lacks changes nothing.
    if (!column) return;
    column->type = widening.type;
    column->definedSize = widening.size;
}

// The key is made again, with cascading rules, whatever it was before; it relates the two
// tables only when both have their CODEITEM column.
void RebuildScriptKey(ArchiveSchema& schema) {
    TableShape* code = schema.FindTable(kScriptCodeTable);
    if (!code) return;
    // The old key goes before the columns are looked at: when either column is missing, the code
    // table ends up without this key.
    std::erase_if(code->keys, [](const KeyShape& key) { return ado::SameName(key.name, kScriptKey); });
    const ColumnShape* column = code->FindColumn(kScriptKeyColumn);
    const TableShape* functions = schema.FindTable(kScriptFunctionTable);
    const ColumnShape* related = functions ? functions->FindColumn(kScriptKeyColumn) : nullptr;
    if (!column || !related) return;
    code->keys.push_back({kScriptKey,
                          ado::adKeyForeign,
                          {column->name},
                          functions->name,
                          {related->name},
                          kScriptKeyUpdateRule,
                          kScriptKeyDeleteRule});
}

// The table and the columns that an insert statement's opening text names.
std::pair<std::string, std::vector<std::string>> InsertTarget(const char* statementStart) {
    const std::vector<ado::SqlToken> tokens = ado::TokenizeSql(statementStart);
    std::vector<std::string> columns;
    // In "INSERT INTO T (A, B" the tokens are INSERT, INTO, T, the parenthesis, A, the comma, B:
    // the table is token 2 and the columns are tokens 4, 6 and so on, the step of 2 passing over
    // the commas.
    for (std::size_t i = 4; i < tokens.size() && tokens[i].IsName(); i += 2)
        columns.push_back(tokens[i].value);
    return {tokens.at(2).value, columns};
}

// Values are matched to columns by position alone, so they must come in the insert's column order;
// more values than columns raises std::out_of_range.
AddedRow RowOf(const std::pair<std::string, std::vector<std::string>>& target,
               const std::vector<Variant>& values) {
    AddedRow row{target.first, {}};
    for (std::size_t i = 0; i < values.size(); ++i) row.values.emplace_back(target.second.at(i), values[i]);
    return row;
}

std::vector<AddedRow> MakeCatalogueRows() {
    const auto functionTarget = InsertTarget(kInsertScriptFunction);
    const auto paramTarget = InsertTarget(kInsertScriptParam);
    std::vector<AddedRow> rows;
    for (const ScriptFunctionRow& row : kScriptFunctions)
        rows.push_back(RowOf(functionTarget, {row.codeitem, row.firma, row.returnValue, row.descr}));
    for (const ScriptParamRow& row : kScriptParams) {
        rows.push_back(RowOf(paramTarget,
                             {row.codeitem, row.param, static_cast<std::int64_t>(row.numOrdine), row.descr}));
    }
    return rows;
}

}  // namespace

ArchiveSchema ConvertedSchema(ArchiveSchema schema, const std::vector<std::string>& archiveTables) {
    for (const std::string& name : archiveTables) {
        if (TableShape* table = schema.FindTable(name)) UpgradeArchiveTable(*table);
    }
    // Comes after the archive tables, whose zero-length flags are thus decided on the column types
    // as they were before any widening.
    for (const Widening& widening : Widenings()) Widen(schema, widening);
    RebuildScriptKey(schema);
    return schema;
}

const std::vector<AddedRow>& CatalogueRows() {
    // Built at the first call and kept until the program ends, so the reference returned stays
    // valid; the language makes this first call safe from several threads.
    static const std::vector<AddedRow> rows = MakeCatalogueRows();
    return rows;
}

}  // namespace kp::tools
