/*
 * Classifies errors by the engine result code they carry and words that code for the user. The
 * code travels in an Error as an offset from DatabaseErrorBase, and EngineResultCode takes it back
 * out for the tests below it. An SQLite extended code keeps its primary code in the low eight
 * bits, so tests on a family of errors mask with 0xff, while those on one precise cause compare
 * the whole code.
 */
#include "ado/ResultCodes.h"

#include <sqlite3.h>

#include "ado/ArchiveFileSystem.h"
#include "ado/EngineMessages.h"
#include "platform/Error.h"
#include "platform/Quoted.h"
#include "platform/SystemError.h"

namespace kp::ado {
namespace {

// Brings its own separator, so the result can be appended as it is; zero means that no system
// error came with the failure.
std::string SystemReason(int systemError) {
    return systemError == 0 ? "" : ": " + SystemErrorText(systemError);
}

// The engine's primary result codes that say nothing of the file's content.
bool SaysNothingOfContent(int resultCode) {
    // SQLITE_IOERR_DELETE, for example, is 2570, and 2570 & 0xff is 10, SQLITE_IOERR.
    switch (resultCode & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
        case SQLITE_AUTH:
        case SQLITE_READONLY:
        case SQLITE_IOERR:
        case SQLITE_NOMEM:
        case SQLITE_FULL:
        case SQLITE_NOLFS:
        case SQLITE_PROTOCOL:
            return true;
        default:
            return false;
    }
}

}  // namespace

int EngineResultCode(const Error& error) {
    // A number at or below the base gives 0, which the callers read as not the engine's.
    const long code = error.Number() - ErrorNumber::DatabaseErrorBase;
    return code > 0 ? static_cast<int>(code) : 0;
}

std::string EngineFailureReason(int resultCode, const std::string& engineMessage, int systemError,
                                const ArchiveFileName& file, bool forReadingOnly) {
    // Whole codes come first: the masked switch below would give these the general wording for
    // SQLITE_READONLY or SQLITE_IOERR and lose the folder or journal.
    switch (resultCode) {
        case SQLITE_READONLY_DIRECTORY:
            return "la cartella " + Quoted(file.Folder()) +
                   " non è scrivibile: non vi si può creare il giornale delle modifiche";
        case SQLITE_READONLY_ROLLBACK:
            if (forReadingOnly)
                return "l'archivio ha una transazione interrotta, che solo un'apertura in scrittura può "
                       "annullare";
            return "va annullata una modifica interrotta, rimasta nel giornale " +
                   Quoted(file.JournalPath()) + ", ma l'archivio è in sola lettura";
        case SQLITE_IOERR_DELETE:
            return "impossibile eliminare il giornale " + Quoted(file.JournalPath()) +
                   SystemReason(systemError);
        default:
            break;
    }
    switch (resultCode & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return "l'archivio è bloccato da un altro programma";
        case SQLITE_FULL:
            return "il disco è pieno";
        case SQLITE_IOERR:
            return "errore di lettura o scrittura del file" + SystemReason(systemError);
        case SQLITE_NOMEM:
            return "memoria insufficiente";
        case SQLITE_READONLY:
            return "l'archivio è in sola lettura";
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return "il file è danneggiato o non è un archivio";
        case SQLITE_CANTOPEN:
            return "impossibile aprire il file" + SystemReason(systemError);
        case SQLITE_CONSTRAINT:
            return "un vincolo dell'archivio non è rispettato";
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return "accesso negato";
        default:
            // SQLITE_ERROR ends here, the general code for a missing table or a syntax error, so
            // only the engine's text can tell the cause.
            return ItalianEngineMessage(engineMessage).value_or("errore del database");
    }
}

bool IsEnvironmentFailure(const Error& error) {
    // The layer raises this itself, so it is recognised by its number and not by an engine code.
    if (error.Number() == ErrorNumber::TransactionLost) return true;
    // A lock or a broken constraint falls to the default: the statement was refused, but the
    // environment still works.
    switch (EngineResultCode(error) & 0xff) {
        case SQLITE_FULL:
        case SQLITE_IOERR:
        case SQLITE_NOMEM:
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        // The journal could not be made, or the file can no longer be written (moved, removed,
        // its folder gone): inside a transaction begun for writing, only the environment says so.
        case SQLITE_CANTOPEN:
        case SQLITE_READONLY:
            return true;
        default:
            return false;
    }
}

bool IsDamagedFileError(const Error& error) {
    const int code = EngineResultCode(error) & 0xff;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

bool IsInterruptedTransactionError(const Error& error) {
    // Compared whole, since masking would also match an archive that is merely read-only.
    return error.Number() == ErrorNumber::DatabaseErrorBase + SQLITE_READONLY_ROLLBACK;
}

bool IsContentError(const Error& error) {
    const int code = EngineResultCode(error);
    // The test for 0 is needed because SaysNothingOfContent is false for it, and errors that are
    // not the engine's would otherwise count against the file.
    return code != 0 && !SaysNothingOfContent(code);
}

}  // namespace kp::ado
