#pragma once

#include "bag/WizardData.h"
#include "conversion/ConversionProgress.h"
#include "conversion/StatementRunner.h"
#include "platform/MessageBox.h"

namespace kp::conversion {

// Converts the archive that the bag holds ("auth": the opened ArchiveAccess; "DBPath": its
// path; "Reg": the settings with the maintenance account) to schema 02.00.00, and shows the
// outcome through messages. An error before the transaction leaves the run unhandled.
void ConvertArchive(WizardData& bag, MessageBox& messages, const ProgressCallback& progress = {});

struct ConversionOptions {
    enum class Mode {
        Convert,               // backup copy, conversion, commit, success message
        ConvertWithoutBackup,  // for a newly made archive: no backup copy and no success message
        DryRun,                // no backup copy; the whole conversion, then a rollback
    };
    Mode mode = Mode::Convert;
    StatementObserver* observer = nullptr;
    ProgressCallback progress;
};

enum class ConversionOutcome {
    ArchiveInUse,      // stopped before anything: the run lock was not had, held by another run
    Converted,         // committed
    DryRun,            // ran to its end and was rolled back, as asked
    RolledBack,        // a handled error took the failure path
    BackupFailed,      // stopped: the backup copy could not be made; the archive unchanged
    Interrupted,       // a signal ended the run before its commit; what it began undone
    ConvertedAlready,  // an Access archive already at 02.00.00: left as it was, no backup kept
    ConvertedAndKept,  // failed after the converted archive took an Access archive's name: both kept
};

ConversionOutcome ConvertArchive(WizardData& bag, MessageBox& messages, const ConversionOptions& options);

// Begins the password check of the run that is about to convert the archive in the bag, with the
// settings' maintenance account, so that the slow check goes on while the archive is checked,
// locked and its backup begun; the run's own check of the account then waits for it, and the run
// stops it when it ends without one. What keeps it from beginning (a missing setting, an error of
// the archive) is left for the run to meet in its own statements.
void BeginLoginCheck(const WizardData& bag);

}  // namespace kp::conversion
