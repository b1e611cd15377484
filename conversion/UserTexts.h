#pragma once

#include <string>
#include <vector>

#include "conversion/ConversionProgress.h"

// What the user reads of the run: its messages and the phases of its progress; the statements'
// labels (StatementLabel) are defined beside them.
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

// The message of a run that finds Access's lock file beside an Access archive: another computer
// has it open.
std::string AccessArchiveHeldOpenMessage(const std::string& archivePath, const std::string& lockPath);
// The message of a run on an Access archive that is already at 02.00.00.
std::string AccessArchiveConvertedMessage(const std::string& archivePath);
// The message of a run on an Access archive that failed once the converted archive had taken the
// Access file's name: both it and the backup are kept.
std::string AccessConvertedKeptMessage(const std::string& archivePath, const std::string& errorDescription);
// After the success message: what the reader of an Access archive left out, one line each.
std::string AccessLeftOutMessage(const std::vector<std::string>& leftOut);

// What the run is doing in each phase of its progress.
const char* PhaseLabel(ConversionProgress::Phase phase);

}  // namespace kp::conversion
