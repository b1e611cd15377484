/*
 * Tries table definitions on one in-memory database, opened at the first trial and reused by later
 * ones. Check turns the engine's reason into an error; CheckAppendedColumn first looks for a
 * cheaper answer in the remembered verdict on the column, and falls back to Check. As no trial
 * statement is stepped, the scratch schema stays empty and the same table name can be tried
 * repeatedly.
 */
#include "ado/DefinitionCheck.h"

#include <sqlite3.h>

#include "ado/DefensiveSettings.h"
#include "ado/SqlTokenizer.h"
#include "platform/Error.h"

namespace kp::ado {

DefinitionCheck::~DefinitionCheck() {
    sqlite3_close(scratch_);
}

std::optional<std::string> DefinitionCheck::Refusal(const std::string& sql) {
    if (!scratch_) {
        // A failed open can still leave a handle to release. Resetting the pointer lets the next
        // call try again and keeps the destructor from closing it twice.
        if (sqlite3_open(":memory:", &scratch_) != SQLITE_OK) {
            sqlite3_close(scratch_);
            scratch_ = nullptr;
            throw Error(ErrorNumber::DatabaseErrorBase + SQLITE_NOMEM,
                        "Memoria insufficiente per verificare lo schema.");
        }
        MakeDefensive(scratch_);
    }
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(scratch_, sql.c_str(), static_cast<int>(sql.size()), &statement, &tail);
    std::optional<std::string> reason;
    // The message is copied at once, since the engine's buffer lasts only until later calls on the
    // handle.
    if (rc != SQLITE_OK) reason = sqlite3_errmsg(scratch_);
    sqlite3_finalize(statement);
    // Blank text prepares without error but gives no statement, and "CREATE TABLE t (x); SELECT 1"
    // leaves its second statement in the tail.
    if (rc == SQLITE_OK && (!statement || !TokenizeSql(tail).empty())) reason = "non è una sola istruzione";
    return reason;
}

void DefinitionCheck::Check(const std::string& sql) {
    if (const std::optional<std::string> reason = Refusal(sql)) {
        throw Error(ErrorNumber::InvalidArgument,
                    "La nuova definizione della tabella non è valida (" + *reason + ").");
    }
}

bool DefinitionCheck::ColumnReadAlone(std::string_view columnSql) {
    if (!lastColumn_ || lastColumn_->columnSql != columnSql) {
        const bool read = !Refusal("CREATE TABLE t (" + std::string(columnSql) + ")");
        lastColumn_ = ColumnVerdict{std::string(columnSql), read};
    }
    return lastColumn_->read;
}

void DefinitionCheck::CheckAppendedColumn(const TableDefinition& table, std::string_view column,
                                          std::string_view columnSql, const std::string& sql) {
    // Refusal opens the scratch database, whose limits are the engine's own.
    const bool alone =
        !table.Strict() && !table.FindColumn(column) && ColumnReadAlone(columnSql) &&
        table.Columns().size() < static_cast<std::size_t>(sqlite3_limit(scratch_, SQLITE_LIMIT_COLUMN, -1)) &&
        sql.size() <= static_cast<std::size_t>(sqlite3_limit(scratch_, SQLITE_LIMIT_SQL_LENGTH, -1));
    if (!alone) Check(sql);
}

}  // namespace kp::ado
