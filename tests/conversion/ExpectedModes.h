#pragma once

#include <optional>
#include <string_view>

namespace kp::test {

// What an error does in a statement of the conversion.
enum class ExpectedMode {
    Unhandled,  // leaves the run, unchanged, to its caller: no rollback, no message
    Ignored,    // abandons the statement; the run goes on as if the statement had done nothing
    Handled,    // sends the run to its failure path: rollback, failure message
    Stopping,   // ends the run before anything has changed, with a message of its own
};

struct ExpectedStatement {
    const char* name;  // as the run reports the statement
    ExpectedMode mode;
};

// The mode of every statement of the conversion, written by hand from the product's tables of the
// run and of its three change steps, apart from the code; the statements that this program adds
// (the account read first, the run lock, the backup that stops the run when it cannot be made and
// that is waited for before the commit, the password checked while the backup is copied, the
// count of the archive tables for progress, the older backup given back on the failure path) with the mode
// that it promises for them. In the order in which a run meets them; one row for a statement that repeats for
// each table, column or catalogue row.
inline constexpr ExpectedStatement kExpectedStatements[] = {
    // Before the transaction.
    {"Lettura dell'archivio aperto", ExpectedMode::Unhandled},
    {"Lettura del percorso dell'archivio", ExpectedMode::Unhandled},
    {"Lettura dell'account di manutenzione", ExpectedMode::Unhandled},
    {"Blocco dell'archivio per questa conversione", ExpectedMode::Stopping},
    {"Messaggio di blocco dell'archivio non riuscito", ExpectedMode::Unhandled},
    {"Avvio della copia di backup dell'archivio", ExpectedMode::Stopping},
    {"Verifica dell'account di manutenzione", ExpectedMode::Unhandled},
    {"Copia di backup dell'archivio", ExpectedMode::Stopping},
    {"Messaggio di copia di backup non riuscita", ExpectedMode::Unhandled},
    {"Accesso con l'account di manutenzione", ExpectedMode::Unhandled},
    {"Inizio della transazione", ExpectedMode::Unhandled},
    // Inside it.
    {"Creazione del catalogo", ExpectedMode::Handled},
    {"Collegamento del catalogo alla connessione", ExpectedMode::Handled},
    // The archive tables.
    {"Aggiornamento delle tabelle d'archivio", ExpectedMode::Handled},
    {"Conteggio delle tabelle d'archivio", ExpectedMode::Ignored},
    {"Apertura dell'elenco ARCHIVE_INFO", ExpectedMode::Handled},
    {"Lettura della fine dell'elenco ARCHIVE_INFO", ExpectedMode::Handled},
    {"Lettura del nome della tabella d'archivio", ExpectedMode::Handled},
    {"Aggiunta della colonna TS", ExpectedMode::Ignored},
    {"Testo di lunghezza zero nelle colonne della tabella", ExpectedMode::Handled},
    {"Testo di lunghezza zero nella colonna", ExpectedMode::Handled},
    {"Passaggio alla tabella successiva dell'elenco", ExpectedMode::Handled},
    // The script and query tables: every statement ignored.
    {"Eliminazione della chiave SYS_SCRIPT_FUNCSYS_SCRIPT_CODE", ExpectedMode::Ignored},
    {"Alter table SYS_SCRIPT_CODE ALTER CODEITEM varchar(30)", ExpectedMode::Ignored},
    {"Creazione della nuova chiave", ExpectedMode::Ignored},
    {"Nome della chiave", ExpectedMode::Ignored},
    {"Tipo della chiave", ExpectedMode::Ignored},
    {"Tabella correlata della chiave", ExpectedMode::Ignored},
    {"Regola di aggiornamento della chiave", ExpectedMode::Ignored},
    {"Regola di eliminazione della chiave", ExpectedMode::Ignored},
    {"Colonna della chiave", ExpectedMode::Ignored},
    {"Colonna correlata della chiave", ExpectedMode::Ignored},
    {"Aggiunta della chiave SYS_SCRIPT_FUNCSYS_SCRIPT_CODE", ExpectedMode::Ignored},
    {"Alter table SYS_QUERY_VOCE ALTER NOME varchar(100)", ExpectedMode::Ignored},
    {"Alter table SYS_QUERY_TAB ALTER NOME varchar(100)", ExpectedMode::Ignored},
    // The script-event catalogue: handled as a step, each insert ignored.
    {"Catalogo degli eventi di script", ExpectedMode::Handled},
    {"Inserimento in SYS_SCRIPT_FUNC", ExpectedMode::Ignored},
    {"Inserimento in SYS_SCRIPT_PARAM", ExpectedMode::Ignored},
    // The end: the backup must be complete and on disk before anything is committed.
    {"Attesa della copia di backup completa su disco", ExpectedMode::Stopping},
    {"Conferma della transazione", ExpectedMode::Handled},
    {"Annullamento della transazione di prova", ExpectedMode::Handled},
    {"Messaggio di conversione completata", ExpectedMode::Handled},
    // The failure path.
    {"Annullamento della transazione", ExpectedMode::Unhandled},
    {"Messaggio di errore", ExpectedMode::Unhandled},
    {"Eliminazione della copia di backup", ExpectedMode::Ignored},
    {"Ripristino della copia di backup precedente", ExpectedMode::Ignored},
};

// The mode of the statement of that name; none for a name that the table does not hold.
inline std::optional<ExpectedMode> ExpectedModeOf(std::string_view name) {
    for (const ExpectedStatement& statement : kExpectedStatements) {
        if (name == statement.name) return statement.mode;
    }
    return std::nullopt;
}

}  // namespace kp::test
