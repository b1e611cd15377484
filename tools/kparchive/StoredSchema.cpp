#include "tools/kparchive/StoredSchema.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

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

// Parsing a definition takes about as long as the engine's own parse of it; a thread more pays
// from a few hundred tables on.
constexpr std::size_t kTablesPerParser = 256;
constexpr std::size_t kMostParsers = 4;

// The engine begins the definition of every table it makes with these words; a definition
// written otherwise, by hand, is read token by token.
constexpr std::string_view kPlainTableStart = "CREATE TABLE ";

bool IsVirtualTable(const std::string& sql) {
    if (sql.starts_with(kPlainTableStart)) return false;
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

// The definitions are parsed by a few threads, each taking every few tables; the first table
// in the archive's order that cannot be read is the one reported.
std::vector<TableShape> ReadTables(const std::vector<std::pair<std::string, std::string>>& definitions) {
    std::vector<std::optional<TableShape>> shapes(definitions.size());
    std::vector<std::exception_ptr> failures(definitions.size());
    const std::size_t workers = std::clamp<std::size_t>(
        definitions.size() / kTablesPerParser, 1,
        std::min<std::size_t>(kMostParsers, std::max(1u, std::thread::hardware_concurrency())));
    const auto parse = [&](std::size_t worker) {
        for (std::size_t i = worker; i < definitions.size(); i += workers) {
            try {
                shapes[i] = ReadTable(definitions[i].first, definitions[i].second);
            } catch (...) {
                failures[i] = std::current_exception();
            }
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t worker = 1; worker < workers; ++worker) threads.emplace_back(parse, worker);
    parse(0);
    for (std::thread& thread : threads) thread.join();
    std::vector<TableShape> tables;
    for (std::size_t i = 0; i < definitions.size(); ++i) {
        if (failures[i]) std::rethrow_exception(failures[i]);
        tables.push_back(std::move(*shapes[i]));
    }
    return tables;
}

}  // namespace

StoredDefinitions ReadStoredDefinitions(ado::Connection& connection) {
    StoredDefinitions definitions;
    const std::unique_ptr<ado::Statement> query = connection.Prepare(kSchemaQuery);
    while (query->Step()) {
        std::string type = query->ColumnText(0), name = query->ColumnText(1), sql = query->ColumnText(2);
        if (type == "table" && !IsVirtualTable(sql)) {
            definitions.tables.emplace_back(std::move(name), std::move(sql));
        } else {
            definitions.objects.push_back({std::move(type), std::move(name), std::move(sql)});
        }
    }
    return definitions;
}

ArchiveSchema ParseStoredDefinitions(StoredDefinitions definitions) {
    ArchiveSchema schema;
    schema.tables = ReadTables(definitions.tables);
    schema.objects = std::move(definitions.objects);
    return schema;
}

}  // namespace kp::tools
