#pragma once

#include <string>

#include "conversion/ConversionProgress.h"

namespace kp::conversion {

// The run's messages.
inline constexpr const char* kSuccessMessage =
    "Conversione completata. Una copia di backup del vecchio database è stata creata in ";
inline constexpr const char* kFailureMessage =
    "Si è verificato un errore irreversibile durante la conversione. Nessuna modifica è stata operata "
    "sull'archivio. ";
inline constexpr const char* kFailureMessageLabel = "Messaggio dell'errore: ";
inline constexpr const char* kBackupFailedMessage = "Impossibile creare la copia di backup ";
inline constexpr const char* kBackupFailedMessageEnd =
    ". La conversione è stata interrotta e nessuna modifica è stata operata sull'archivio. ";
inline constexpr const char* kBackupFailedMessageLabel = "Motivo: ";
inline constexpr const char* kLineBreak = "\r\n";
inline constexpr const char* kRunInProgressMessage = "Un'altra conversione o un ripristino dell'archivio ";
inline constexpr const char* kRunInProgressMessageEnd = " è già in corso. Attendere che termini e riprovare.";

// The success message for the archive at archivePath; it names the backup copy.
std::string SuccessMessage(const std::string& archivePath);
// The failure message around the description of the error that sent the run to its failure path.
std::string FailureMessage(const std::string& errorDescription);
// The message of a run stopped because the backup copy could not be made.
std::string BackupFailedMessage(const std::string& backupPath, const std::string& reason);

// The message of a run that finds another run on the same archive under way (RunLock).
std::string RunInProgressMessage(const std::string& archivePath);

// What the run is doing in each phase of its progress.
const char* PhaseLabel(ConversionProgress::Phase phase);

// The backup copy is the archive path with this appended.
inline constexpr const char* kBackupSuffix = ".bak";
std::string BackupPath(const std::string& archivePath);
// The backup is written beside its final name, under that name with this and the number of the
// process that writes it, until it is complete.
inline constexpr const char* kTemporarySuffix = ".tmp-";
// Held open while the archive is copied: a read that keeps other programs from committing.
inline constexpr const char* kReadLockQuery = "select count(*) from sqlite_schema";

// The archive tables.
inline constexpr const char* kArchiveInfoTable = "ARCHIVE_INFO";
inline constexpr const char* kArchiveListQuery = "select cod from ARCHIVE_INFO";
inline constexpr const char* kArchiveCountQuery = "select count(*) from ARCHIVE_INFO";
inline constexpr int kArchiveListCursorType = -1;
inline constexpr int kArchiveListLockType = 0;
inline constexpr int kArchiveListOptions = -1;
inline constexpr const char* kTimestampColumn = "TS";
inline constexpr const char* kKeyColumn = "KEY";
inline constexpr const char* kModifiedByColumn = "MODBY";

// The script and query tables.
inline constexpr const char* kScriptCodeTable = "SYS_SCRIPT_CODE";
inline constexpr const char* kScriptFunctionTable = "SYS_SCRIPT_FUNC";
inline constexpr const char* kScriptParamTable = "SYS_SCRIPT_PARAM";
inline constexpr const char* kScriptKey = "SYS_SCRIPT_FUNCSYS_SCRIPT_CODE";
inline constexpr const char* kScriptKeyColumn = "CODEITEM";
inline constexpr const char* kWidenScriptCode = "Alter table SYS_SCRIPT_CODE ALTER CODEITEM varchar(30)";
inline constexpr const char* kWidenQueryItemName = "Alter table SYS_QUERY_VOCE ALTER NOME varchar(100)";
inline constexpr const char* kWidenQueryTableName = "Alter table SYS_QUERY_TAB ALTER NOME varchar(100)";

// The script-event catalogue's statements begin so.
inline constexpr const char* kInsertScriptFunction =
    "insert into SYS_SCRIPT_FUNC (codeitem,firma,return,descr) values (";
inline constexpr const char* kInsertScriptParam =
    "insert into SYS_SCRIPT_PARAM (codeitem,param,num_ordine,descr) values (";

}  // namespace kp::conversion
