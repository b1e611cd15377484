#include "tools/kparchive/StoredSchema.h"

#include "ado/Connection.h"
#include "ado/DefinitionClauses.h"
#include "ado/SqlNames.h"
#include "ado/Statement.h"
#include "ado/TableInfo.h"
#include "platform/Error.h"
#include "platform/Quoted.h"

namespace kp::tools {
namespace {

// The engine's own tables keep its statistics and counters, which follow the rows.
constexpr const char* kSchemaQuery =
    "SELECT type, name, sql FROM sqlite_schema WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite\\_%' "
    "ESCAPE '\\' ORDER BY rowid";

bool IsVirtualTable(const std::string& sql) {
    const std::vector<ado::SqlToken> tokens = ado::TokenizeSql(sql);
    return tokens.size() > 1 && tokens[1].Is("VIRTUAL");
}

TableShape ShapeOf(const ado::TableInfo& table) {
    const ado::TableDefinition& definition = table.definition;
    TableShape shape{definition.Name(), {}, {}, ado::TableClauses(definition)};
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        const ado::ColumnInfo& column = table.columns[i];
        shape.columns.push_back({column.name, column.type, column.definedSize, column.allowZeroLength,
                                 ado::ColumnClauses(definition, definition.Columns()[i])});
    }
    for (const ado::KeyDefinition& key : definition.Keys()) {
        shape.keys.push_back({key.name, key.type, key.columns, key.relatedTable, key.relatedColumns,
                              key.updateRule, key.deleteRule});
    }
    return shape;
}

TableShape ReadTable(const std::string& name, const std::string& sql) {
    try {
        return ShapeOf(ado::ReadTableInfo(ado::TableDefinition::Parse(sql)));
    } catch (const Error& error) {
        throw Error(ErrorNumber::InvalidArgument,
                    "la definizione della tabella " + Quoted(name) + " non si legge: " + error.Description());
    }
}

}  // namespace

ArchiveSchema ReadStoredSchema(ado::Connection& connection) {
    ArchiveSchema schema;
    const std::unique_ptr<ado::Statement> query = connection.Prepare(kSchemaQuery);
    while (query->Step()) {
        const std::string type = query->ColumnText(0), name = query->ColumnText(1),
                          sql = query->ColumnText(2);
        if (type == "table" && !IsVirtualTable(sql)) {
            schema.tables.push_back(ReadTable(name, sql));
        } else {
            schema.objects.push_back({type, name, sql});
        }
    }
    return schema;
}

}  // namespace kp::tools
