#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/support/Files.h"

namespace kp::test {

// Copies the archive at source to target as a writer that stopped in the middle of a
// transaction leaves it: every table's rows deleted in the file, and beside it the journal that
// gives them back. Made by plain SQLite: a page cache of one page makes the writer put its
// changes into the file before it commits, and the copy is taken at that moment.
inline void CopyWithInterruptedTransaction(const std::string& source, const std::string& target) {
    sqlite3* db = nullptr;
    auto run = [&](const std::string& sql) {
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db) + (" [" + sql + "]"));
    };
    if (sqlite3_open_v2(source.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + source);
    run("PRAGMA cache_size = 1");
    run("BEGIN IMMEDIATE");
    sqlite3_stmt* tables = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite%'",
                       -1, &tables, nullptr);
    std::string changes;
    while (sqlite3_step(tables) == SQLITE_ROW) {
        const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(tables, 0));
        changes += "DELETE FROM \"" + name + "\";";
    }
    sqlite3_finalize(tables);
    run(changes);
    std::filesystem::copy_file(source, target);
    std::filesystem::copy_file(source + "-journal", target + "-journal");
    run("ROLLBACK");
    sqlite3_close(db);
    if (ReadFile(target) == ReadFile(source))
        throw std::runtime_error("the archive is too small for its changes to reach the file");
}

}  // namespace kp::test
