/*
 * Turns the engine's protections on for an open connection, and lifts defensive mode for as long
 * as a scope object lives, so that the layer can edit the stored schema. A refusal raises on the
 * way in; on the way out results are ignored, because a destructor must not throw.
 */
#include "ado/DefensiveSettings.h"

#include <sqlite3.h>

#include "platform/Error.h"

namespace kp::ado {
namespace {

void Configure(sqlite3* db, int option, int value) {
    if (sqlite3_db_config(db, option, value, nullptr) != SQLITE_OK) {
        throw Error(ErrorNumber::DatabaseErrorBase + SQLITE_ERROR,
                    "Il motore del database non accetta le impostazioni di protezione della connessione.");
    }
}

}  // namespace

void MakeDefensive(sqlite3* db) {
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    Configure(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0);
    Configure(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0);
    Configure(db, SQLITE_DBCONFIG_DEFENSIVE, 1);
}

OwnSchemaEdit::OwnSchemaEdit(sqlite3* db) : db_(db) {
    // If this throws, the destructor does not run, and nothing has yet been changed that it would
    // have to undo.
    Configure(db_, SQLITE_DBCONFIG_DEFENSIVE, 0);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_WRITABLE_SCHEMA, 1, nullptr);
}

// Turning an option back on cannot fail once it could be turned off.
OwnSchemaEdit::~OwnSchemaEdit() {
    sqlite3_db_config(db_, SQLITE_DBCONFIG_WRITABLE_SCHEMA, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
}

}  // namespace kp::ado
