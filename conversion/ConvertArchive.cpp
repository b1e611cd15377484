#include "conversion/ConvertArchive.h"

#include <memory>
#include <optional>

#include "ado/Catalog.h"
#include "archive/ArchiveAccess.h"
#include "conversion/ArchiveBackup.h"
#include "conversion/ConversionSteps.h"
#include "conversion/ConversionTexts.h"
#include "conversion/RunLock.h"
#include "platform/FileSystem.h"
#include "platform/Settings.h"

namespace kp {

using conversion::FailurePath;
using conversion::StatementId;

namespace {

struct MaintenanceAccount {
    std::string user;
    std::string password;
};

MaintenanceAccount ReadMaintenanceAccount(const WizardData& bag) {
    const auto settings = bag.Object<Settings>(conversion::kSettingsKey);
    return {RequiredSetting(*settings, conversion::kMaintenanceSection, conversion::kMaintenanceUser),
            RequiredSetting(*settings, conversion::kMaintenanceSection, conversion::kMaintenancePassword)};
}

}  // namespace

void ConvertArchive(WizardData& bag, MessageBox& messages, const ProgressCallback& progress) {
    ConvertArchive(bag, messages, ConversionOptions{ConversionOptions::Mode::Convert, nullptr, progress});
}

// The maintenance account is read before the backup, so that a missing setting stops the run
// before anything changes. The run lock is held from before the backup to the end, so that a
// second run on the archive stops at once. The backup is made before the login and stops the run when it
// cannot be made. An older backup is not deleted first: the new one replaces it only once it is
// complete, so that it is kept whenever the copy fails.
ConversionOutcome ConvertArchive(WizardData& bag, MessageBox& messages, const ConversionOptions& options) {
    using Mode = ConversionOptions::Mode;
    conversion::StatementRunner run(options.observer, options.progress);
    const bool withBackup = options.mode == Mode::Convert;

    const auto archive = run.Unhandled(StatementId::ReadArchive,
                                       [&] { return bag.Object<ArchiveAccess>(conversion::kArchiveKey); });
    const std::string archivePath = run.Unhandled(
        StatementId::ReadArchivePath, [&] { return bag.Item(conversion::kArchivePathKey).ToText(); });
    const std::string backupPath = conversion::BackupPath(archivePath);
    const auto account =
        run.Unhandled(StatementId::ReadMaintenanceAccount, [&] { return ReadMaintenanceAccount(bag); });

    std::optional<conversion::RunLock> lock;
    if (const auto reason = run.Stopping(StatementId::LockArchive, [&] { lock.emplace(archivePath); })) {
        run.Unhandled(StatementId::ShowLockFailure, [&] { messages.Show(*reason, MessageStyle::Critical); });
        return ConversionOutcome::ArchiveInUse;
    }

    if (withBackup) {
        const auto reason = run.Stopping(StatementId::ReplaceBackup, [&] {
            // The copy is of the file alone, which then holds every committed change.
            archive->Connection()->UseRollbackJournal();
            conversion::ReplaceBackup(*archive->Connection(), archivePath, backupPath,
                                      [&](std::uint64_t copied, std::uint64_t total) {
                                          run.Progress(ConversionProgress::Phase::Backup, copied, total);
                                      });
        });
        if (reason) {
            run.Unhandled(StatementId::ShowBackupFailure, [&] {
                messages.Show(conversion::BackupFailedMessage(backupPath, *reason), MessageStyle::Critical);
            });
            return ConversionOutcome::BackupFailed;
        }
    }
    run.Unhandled(StatementId::Login, [&] { archive->Login(account.user, account.password); });
    run.Unhandled(StatementId::BeginTransaction, [&] { archive->Connection()->BeginTrans(); });

    try {
        const auto catalog =
            run.Handled(StatementId::CreateCatalog, [] { return std::make_unique<ado::Catalog>(); });
        run.Handled(StatementId::BindCatalog, [&] { catalog->SetActiveConnection(archive->Connection()); });
        run.Handled(StatementId::UpgradeArchiveTables,
                    [&] { UpgradeArchiveTables(*archive, *catalog, run); });
        // Every statement of this step ignores its own error.
        UpgradeScriptAndQueryTables(*archive, *catalog, run);
        run.Handled(StatementId::InsertCatalogue, [&] { InsertScriptEventCatalogue(*archive, run); });
        if (options.mode == Mode::DryRun) {
            run.Handled(StatementId::RollbackDryRun, [&] { archive->Connection()->RollbackTrans(); });
            return ConversionOutcome::DryRun;
        }
        run.Handled(StatementId::CommitTransaction, [&] { archive->Connection()->CommitTrans(); });
        if (withBackup) {
            run.Handled(StatementId::ShowSuccess, [&] {
                messages.Show(conversion::SuccessMessage(archivePath), MessageStyle::Information);
            });
        }
        return ConversionOutcome::Converted;
    } catch (const FailurePath& failure) {
        run.Unhandled(StatementId::RollbackTransaction, [&] { archive->Connection()->RollbackTrans(); });
        run.Unhandled(StatementId::ShowFailure, [&] {
            messages.Show(conversion::FailureMessage(failure.Description()), MessageStyle::Critical);
        });
        if (withBackup) run.Ignored(StatementId::DeleteBackup, [&] { DeleteFile(backupPath); });
        return ConversionOutcome::RolledBack;
    }
}

}  // namespace kp
