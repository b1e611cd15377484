/*
 * Puts together the Italian texts of a conversion: its closing and error messages, and the labels
 * of progress phases and single statements. The message functions join fixed sentences with the
 * paths and error descriptions they are given, and the label functions map an enumerator to a
 * constant text. No state is kept between calls, so they can be called in any order; choosing the
 * message that fits the outcome is left to the caller.
 */
#include "conversion/UserTexts.h"

#include "conversion/ArchiveTexts.h"
#include "conversion/BackupNames.h"
#include "conversion/StatementRunner.h"
#include "platform/LineBreak.h"

namespace kp::conversion {

// The backup's path is worked out by BackupPath and not passed in, so the text is right only if
// the copy was made under that same name. The constant ends in a space, ready for the path.
std::string SuccessMessage(const std::string& archivePath) {
    return kSuccessMessage + BackupPath(archivePath);
}

// Gives the sentence, an empty line, the label and then the description on a line of its own. The
// fixed sentence says that nothing in the archive was changed, so this text fits only a run whose
// changes were undone or not yet made.
std::string FailureMessage(const std::string& errorDescription) {
    return std::string(kFailureMessage) + kLineBreak + kLineBreak + kFailureMessageLabel + kLineBreak +
           errorDescription;
}

std::string BackupFailedMessage(const std::string& backupPath, const std::string& reason) {
    return kBackupFailedMessage + backupPath + kBackupFailedMessageEnd + kLineBreak + kLineBreak +
           kBackupFailedMessageLabel + kLineBreak + reason;
}

std::string RunInProgressMessage(const std::string& archivePath) {
    return kRunInProgressMessage + archivePath + kRunInProgressMessageEnd;
}

// Names both files because the user may have to delete the lock file by hand; the text allows that
// only when no computer has the archive open any more.
std::string AccessArchiveHeldOpenMessage(const std::string& archivePath, const std::string& lockPath) {
    return "L'archivio " + archivePath +
           " è aperto in Access su un altro computer: accanto c'è il file di blocco " + lockPath +
           ". Chiudere Karteon Plus su ogni computer e riprovare. Se nessun computer ha più "
           "l'archivio aperto, il file di blocco è rimasto da una chiusura non riuscita e si può eliminare.";
}

std::string AccessArchiveConvertedMessage(const std::string& archivePath) {
    return "L'archivio Access " + archivePath +
           " è già alla versione 02.00.00: non viene convertito di nuovo. kparchive import lo porta in un "
           "archivio nuovo nel formato di Karteon Plus.";
}

// Does not reuse kFailureMessage, whose claim that nothing was changed would be false here: the
// converted archive already stands in place of the Access file. The label before the description
// is the one FailureMessage uses.
std::string AccessConvertedKeptMessage(const std::string& archivePath, const std::string& errorDescription) {
    return "L'archivio " + archivePath +
           " è stato convertito e ha preso il posto del file di Access, ma la "
           "conversione non si è conclusa come doveva: l'archivio convertito resta al suo posto e la copia "
           "di backup " +
           BackupPath(archivePath) + " contiene il file di Access com'era." + kLineBreak + kLineBreak +
           kFailureMessageLabel + kLineBreak + errorDescription;
}

// Two entries give three lines: the heading and one dashed line for each. An empty list gives the
// heading alone, so whether there is anything to show is for the caller to check.
std::string AccessLeftOutMessage(const std::vector<std::string>& leftOut) {
    std::string text = "Dall'archivio Access non è stato trasferito:";
    for (const std::string& line : leftOut) text += kLineBreak + ("- " + line);
    return text;
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// phase added without a label. The empty text after it is for a value that matches no case.
const char* PhaseLabel(ConversionProgress::Phase phase) {
    switch (phase) {
        case ConversionProgress::Phase::Backup:
            return "Copia di backup dell'archivio";
        case ConversionProgress::Phase::ReadingAccessArchive:
            return "Lettura dell'archivio Access";
        case ConversionProgress::Phase::ArchiveTables:
            return "Aggiornamento delle tabelle dell'archivio";
        case ConversionProgress::Phase::ScriptAndQueryTables:
            return "Aggiornamento delle tabelle di script e query";
        case ConversionProgress::Phase::Catalogue:
            return "Inserimento del catalogo degli eventi di script";
    }
    return "";
}

// Returns pointers to constants, which the caller must not free. A new StatementId needs a case
// here, or its label is the empty text.
const char* StatementLabel(StatementId id) {
    switch (id) {
        case StatementId::ReadArchive:
            return "Lettura dell'archivio aperto";
        case StatementId::ReadArchivePath:
            return "Lettura del percorso dell'archivio";
        case StatementId::ReadMaintenanceAccount:
            return "Lettura dell'account di manutenzione";
        case StatementId::LockArchive:
            return "Blocco dell'archivio per questa conversione";
        case StatementId::ShowLockFailure:
            return "Messaggio di blocco dell'archivio non riuscito";
        case StatementId::StartBackup:
            return "Avvio della copia di backup dell'archivio";
        case StatementId::CheckLogin:
            return "Verifica dell'account di manutenzione";
        // The backup has separate labels for its start, its copying and, further down, the wait
        // until it is on disk, so a message shows which of these stages it came from.
        case StatementId::ReplaceBackup:
            return "Copia di backup dell'archivio";
        case StatementId::ShowBackupFailure:
            return "Messaggio di copia di backup non riuscita";
        case StatementId::Login:
            return "Accesso con l'account di manutenzione";
        case StatementId::ReadAccessArchive:
            return "Lettura dell'archivio Access in un archivio nuovo";
        case StatementId::CheckConvertedAlready:
            return "Verifica della versione dell'archivio Access";
        case StatementId::ShowConvertedAlready:
            return "Messaggio di archivio Access già convertito";
        case StatementId::BeginTransaction:
            return "Inizio della transazione";
        case StatementId::CreateCatalog:
            return "Creazione del catalogo";
        case StatementId::BindCatalog:
            return "Collegamento del catalogo alla connessione";
        case StatementId::UpgradeArchiveTables:
            return "Aggiornamento delle tabelle d'archivio";
        case StatementId::CountArchiveTables:
            return "Conteggio delle tabelle d'archivio";
        case StatementId::OpenArchiveList:
            return "Apertura dell'elenco ARCHIVE_INFO";
        case StatementId::ReadEndOfList:
            return "Lettura della fine dell'elenco ARCHIVE_INFO";
        case StatementId::ReadTableName:
            return "Lettura del nome della tabella d'archivio";
        case StatementId::AppendTimestampColumn:
            return "Aggiunta della colonna TS";
        // This labels the pass over a whole table, and the next one the change to a single column
        // inside that pass; UpgradeArchiveTables nests the two.
        case StatementId::AllowZeroLengthText:
            return "Testo di lunghezza zero nelle colonne della tabella";
        case StatementId::AllowZeroLengthColumn:
            return "Testo di lunghezza zero nella colonna";
        case StatementId::MoveToNextTable:
            return "Passaggio alla tabella successiva dell'elenco";
        // The key's name is written out here and in the AppendScriptKey label, not taken from
        // kScriptKey, so renaming the key means changing these literals too.
        case StatementId::DeleteScriptKey:
            return "Eliminazione della chiave SYS_SCRIPT_FUNCSYS_SCRIPT_CODE";
        // The widening statements use their own SQL as their label. It is the constant that
        // UpgradeScriptAndQueryTables executes, so the label follows any change to the statement.
        case StatementId::WidenScriptCode:
            return kWidenScriptCode;
        case StatementId::CreateKey:
            return "Creazione della nuova chiave";
        case StatementId::SetKeyName:
            return "Nome della chiave";
        case StatementId::SetKeyType:
            return "Tipo della chiave";
        case StatementId::SetKeyRelatedTable:
            return "Tabella correlata della chiave";
        case StatementId::SetKeyUpdateRule:
            return "Regola di aggiornamento della chiave";
        case StatementId::SetKeyDeleteRule:
            return "Regola di eliminazione della chiave";
        case StatementId::AppendKeyColumn:
            return "Colonna della chiave";
        case StatementId::SetKeyRelatedColumn:
            return "Colonna correlata della chiave";
        case StatementId::AppendScriptKey:
            return "Aggiunta della chiave SYS_SCRIPT_FUNCSYS_SCRIPT_CODE";
        case StatementId::WidenQueryItemName:
            return kWidenQueryItemName;
        case StatementId::WidenQueryTableName:
            return kWidenQueryTableName;
        case StatementId::InsertCatalogue:
            return "Catalogo degli eventi di script";
        case StatementId::InsertScriptFunction:
            return "Inserimento in SYS_SCRIPT_FUNC";
        case StatementId::InsertScriptParam:
            return "Inserimento in SYS_SCRIPT_PARAM";
        case StatementId::CompleteBackup:
            return "Attesa della copia di backup completa su disco";
        case StatementId::CommitTransaction:
            return "Conferma della transazione";
        case StatementId::PutConvertedInPlace:
            return "Sostituzione dell'archivio Access con l'archivio convertito";
        case StatementId::RollbackDryRun:
            return "Annullamento della transazione di prova";
        case StatementId::ShowSuccess:
            return "Messaggio di conversione completata";
        case StatementId::ShowLeftOut:
            return "Messaggio di ciò che non è stato trasferito dall'archivio Access";
        case StatementId::RollbackTransaction:
            return "Annullamento della transazione";
        case StatementId::ShowFailure:
            return "Messaggio di errore";
        case StatementId::ShowConvertedKept:
            return "Messaggio dell'archivio convertito conservato dopo un errore";
        case StatementId::DeleteBackup:
            return "Eliminazione della copia di backup";
        case StatementId::GiveBackOlderBackup:
            return "Ripristino della copia di backup precedente";
    }
    return "";
}

}  // namespace kp::conversion
