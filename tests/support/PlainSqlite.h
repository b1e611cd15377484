#pragma once

#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace kp::test {

// What the engine answered to a script.
struct PlainOutcome {
    int code;
    std::string message;  // empty when the script ran
};

// Runs a script on the file through a plain SQLite connection of its own, one that knows nothing
// of the product, as any other program has; the file is made when it is missing.
inline PlainOutcome PlainSqliteRun(const std::string& path, const std::string& script) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    char* message = nullptr;
    const int code = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &message);
    PlainOutcome outcome{code, message ? message : ""};
    sqlite3_free(message);
    sqlite3_close(db);
    return outcome;
}

// The same; raises std::runtime_error with the engine's message and the script when it fails.
inline void RunPlainSqlite(const std::string& path, const std::string& script) {
    const PlainOutcome outcome = PlainSqliteRun(path, script);
    if (outcome.code != SQLITE_OK) throw std::runtime_error(outcome.message + " [" + script + "]");
}

// The first value of the query's first row as text, read through a plain SQLite connection for
// reading only; "(nessuna riga)" when there is no row, "(NULL)" for a null.
inline std::string PlainSqliteValue(const std::string& path, const std::string& query) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr);
    std::string value = "(nessuna riga)";
    if (sqlite3_step(statement) == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(statement, 0);
        value = text ? reinterpret_cast<const char*>(text) : "(NULL)";
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

}  // namespace kp::test
