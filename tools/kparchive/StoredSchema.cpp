/*
 * Reads the stored definitions of an archive in one query, then turns each table's text into a
 * shape that can be compared, on threads of its own. The query's result is handed over whole, so
 * the parsing threads touch only memory and the connection stays free for the caller. A table is
 * known by its position, which is the same in the names, texts, states, failures and shapes. The
 * threads publish each finished position under a lock, and callers wait for the one they need.
 */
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

// The engine lists a virtual table under the type "table" too, so only the second word of its
// definition tells it apart.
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
        // The definition's columns are taken by the same index, so both lists must hold the same
        // columns in the same order.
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

StoredDefinitions ReadStoredDefinitions(ado::Connection& connection) {
    StoredDefinitions definitions;
    const std::unique_ptr<ado::Statement> query = connection.Prepare(kSchemaQuery);
    while (query->Step()) {
        std::string type = query->ColumnText(0), name = query->ColumnText(1), sql = query->ColumnText(2);
        if (type == "table" && !IsVirtualTable(sql)) {
            definitions.tables.emplace_back(std::move(name), std::move(sql));
        } else {
            // A virtual table goes in with the type "table", which no index, trigger or view has.
            definitions.objects.push_back({std::move(type), std::move(name), std::move(sql)});
        }
    }
    return definitions;
}

// Each thread takes every few tables, in the archive's order, so that the tables are parsed about
// in that order.
DefinitionParsing::DefinitionParsing(StoredDefinitions definitions)
    : states_(definitions.tables.size(), State::Pending), failures_(definitions.tables.size()) {
    for (auto& [name, sql] : definitions.tables) {
        names_.push_back(std::move(name));
        sql_.push_back(std::move(sql));
    }
    // Sized before a thread starts and not resized here afterwards: each worker fills its own
    // elements, and pointers given out by Table() stay good.
    schema_.tables.resize(names_.size());
    schema_.objects = std::move(definitions.objects);
    // 255 tables give 0, raised to 1 worker; 600 give 2; 1500 give 5, cut to 4 or to the
    // processor's threads if fewer. The inner max covers a hardware count of 0, since clamp needs
    // an upper bound not below the lower.
    const std::size_t workers = std::clamp<std::size_t>(
        names_.size() / kTablesPerParser, 1,
        std::min<std::size_t>(kMostParsers, std::max(1u, std::thread::hardware_concurrency())));
    for (std::size_t worker = 0; worker < workers; ++worker)
        threads_.emplace_back([this, worker, workers] { Parse(worker, workers); });
}

DefinitionParsing::~DefinitionParsing() {
    for (std::thread& thread : threads_) thread.join();
}

void DefinitionParsing::Parse(std::size_t worker, std::size_t workers) {
    for (std::size_t i = worker; i < names_.size(); i += workers) {
        State state = State::Parsed;
        try {
            schema_.tables[i] = ReadTable(names_[i], sql_[i]);
        } catch (...) {
            // An exception leaving a thread would end the process, so it is kept for Schema() to
            // raise in the caller's thread.
            failures_[i] = std::current_exception();
            state = State::Unreadable;
        }
        // Swapping frees the text's memory at once, where clear() could keep it.
        std::string().swap(sql_[i]);
        {
            // The state is set last: whoever sees it changed under the lock also sees the shape or
            // failure written before it.
            const std::lock_guard<std::mutex> hold(lock_);
            states_[i] = state;
        }
        parsed_.notify_all();
    }
}

void DefinitionParsing::Wait(std::size_t position) {
    std::unique_lock<std::mutex> hold(lock_);
    parsed_.wait(hold, [&] { return states_[position] != State::Pending; });
}

const TableShape* DefinitionParsing::Table(std::size_t position) {
    Wait(position);
    return failures_[position] ? nullptr : &schema_.tables[position];
}

const ArchiveSchema& DefinitionParsing::Schema() {
    // Waiting in order makes the first failure the archive's first, whichever thread failed
    // earlier.
    for (std::size_t i = 0; i < names_.size(); ++i) {
        Wait(i);
        if (failures_[i]) std::rethrow_exception(failures_[i]);
    }
    return schema_;
}

}  // namespace kp::tools
