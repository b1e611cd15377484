#include "ado/DefinitionCheck.h"

#include <sqlite3.h>

#include "ado/DefensiveSettings.h"
#include "ado/SqlTokenizer.h"
#include "platform/Error.h"

namespace kp::ado {

DefinitionCheck::~DefinitionCheck() {
    sqlite3_close(scratch_);
}

void DefinitionCheck::Check(const std::string& sql) {
    if (!scratch_) {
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
    std::string reason = rc == SQLITE_OK ? "" : sqlite3_errmsg(scratch_);
    sqlite3_finalize(statement);
    if (rc == SQLITE_OK && (!statement || !TokenizeSql(tail).empty())) reason = "non è una sola istruzione";
    if (!reason.empty()) {
        throw Error(ErrorNumber::InvalidArgument,
                    "La nuova definizione della tabella non è valida (" + reason + ").");
    }
}

}  // namespace kp::ado
