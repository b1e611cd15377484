// Gives any text to the engine and to the definition parser: a CREATE TABLE that both read must
// have, in both, the same columns in the same order, since the layer finds every column of a
// stored table by what the parser reads of it.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "ado/TableDefinition.h"
#include "platform/Error.h"

namespace {

// The columns the engine made of the text, none when it made no table of it.
std::vector<std::string> EngineColumns(const std::string& sql) {
    std::vector<std::string> columns;
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement, &tail) == SQLITE_OK &&
        statement && sqlite3_step(statement) == SQLITE_DONE) {
        sqlite3_finalize(statement);
        statement = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT c.name FROM sqlite_schema AS s, pragma_table_xinfo(s.name) AS c "
                           "WHERE s.type = 'table' ORDER BY c.cid",
                           -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW)
            columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return columns;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kp::ado;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parsed;
    try {
        const TableDefinition table = TableDefinition::Parse(text);
        for (const ColumnDefinition& column : table.Columns()) parsed.push_back(column.name);
    } catch (const kp::Error&) {
        return 0;
    }
    const std::vector<std::string> engine = EngineColumns(text);
    if (engine.empty()) return 0;
    if (engine != parsed) {
        std::cerr << "engine:";
        for (const std::string& column : engine) std::cerr << " [" << column << "]";
        std::cerr << "\nparser:";
        for (const std::string& column : parsed) std::cerr << " [" << column << "]";
        std::cerr << "\n";
        std::abort();
    }
    return 0;
}
