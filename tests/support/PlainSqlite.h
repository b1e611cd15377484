#pragma once

#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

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
// reading only; "(nessuna riga)" when there is no row, "<null>" for a null.
inline std::string PlainSqliteValue(const std::string& path, const std::string& query) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr);
    std::string value = "(nessuna riga)";
    if (sqlite3_step(statement) == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(statement, 0);
        value = text ? reinterpret_cast<const char*>(text) : "<null>";
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

// A plain SQLite connection to an archive file, outside the layer, as any other program has.
class PlainSql {
  public:
    explicit PlainSql(const std::string& path);
    ~PlainSql();
    PlainSql(const PlainSql&) = delete;
    PlainSql& operator=(const PlainSql&) = delete;

    // Raises std::runtime_error with the engine's message.
    void Exec(const std::string& sql);
    // True when the statement ran; false when the engine refused it.
    bool Accepts(const std::string& sql);
    // Every row, each value as quote() writes it.
    std::vector<std::vector<std::string>> Rows(const std::string& query);
    std::string Scalar(const std::string& query);

  private:
    sqlite3* db_ = nullptr;
};

inline PlainSql::PlainSql(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + path);
    Exec("PRAGMA foreign_keys = ON");
}

inline PlainSql::~PlainSql() {
    sqlite3_close_v2(db_);
}

inline void PlainSql::Exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : "";
        sqlite3_free(message);
        throw std::runtime_error(text + " [" + sql + "]");
    }
}

inline bool PlainSql::Accepts(const std::string& sql) {
    try {
        Exec(sql);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

inline std::vector<std::vector<std::string>> PlainSql::Rows(const std::string& query) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, query.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string(sqlite3_errmsg(db_)) + " [" + query + "]");
    std::vector<std::vector<std::string>> rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            const auto* text = sqlite3_column_text(statement, i);
            row.push_back(text ? reinterpret_cast<const char*>(text) : "<null>");
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    return rows;
}

inline std::string PlainSql::Scalar(const std::string& query) {
    auto rows = Rows(query);
    return rows.empty() || rows[0].empty() ? "" : rows[0][0];
}

}  // namespace kp::test
