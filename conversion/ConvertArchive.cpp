#include "conversion/ConvertArchive.h"

#include <memory>
#include <optional>

#include "ado/Catalog.h"
#include "archive/ArchiveAccess.h"
#include "bag/BagKeys.h"
#include "conversion/AccessArchiveReading.h"
#include "conversion/ArchiveBackup.h"
#include "conversion/BackupNames.h"
#include "conversion/ConversionSteps.h"
#include "conversion/ConvertedArchive.h"
#include "conversion/RunLock.h"
#include "conversion/UserTexts.h"
#include "platform/ProductSettings.h"
#include "platform/RunSignals.h"

namespace kp::conversion {

namespace {

// One run of the conversion, statement by statement in the order of the run's tables, each in
// its error mode. The maintenance account is read before anything changes, so that a missing
// setting stops the run at once. The run lock is held from before the backup to the end, so that
// a second run on the archive stops at once. The backup is begun before the login and the
// password is checked while it is copied; the run acts on the outcome once the copy is complete,
// in the order of the tables. The copy's flush and renaming go on meanwhile, and the run waits
// for them before it commits: nothing is committed before the backup is complete and on disk. An
// older backup moves aside under its dated name and comes back when the run takes its failure
// path.
class ConversionRun {
  public:
    ConversionRun(WizardData& bag, MessageBox& messages, const ConversionOptions& options)
        : bag_(bag), messages_(messages), options_(options), run_(options.observer, WholeRunProgress()) {}
    // A password check begun for the run and never taken ends with it.
    ~ConversionRun() {
        if (archive_) archive_->EndLoginCheck();
    }
    ConversionRun(const ConversionRun&) = delete;
    ConversionRun& operator=(const ConversionRun&) = delete;

    ConversionOutcome Run() {
        try {
            return UpToTheTransaction();
        } catch (const Interrupted&) {
            Abandon();
            return ConversionOutcome::Interrupted;
        }
    }

  private:
    bool WithBackup() const { return options_.mode == ConversionOptions::Mode::Convert; }
    bool OnAccessArchive() const { return archive_ && archive_->IsAccessArchive(); }

    // The caller's progress, told whether the run is on an Access archive, whose reading has its
    // share of the whole run.
    ProgressCallback WholeRunProgress() {
        if (!options_.progress) return {};
        return [this](ConversionProgress progress) {
            progress.accessArchive = OnAccessArchive();
            options_.progress(progress);
        };
    }

    ConversionOutcome UpToTheTransaction() {
        archive_ =
            run_.Unhandled(StatementId::ReadArchive, [&] { return bag_.Object<ArchiveAccess>(kArchiveKey); });
        archivePath_ =
            run_.Unhandled(StatementId::ReadArchivePath, [&] { return bag_.Item(kArchivePathKey).ToText(); });
        backupPath_ = BackupPath(archivePath_);
        const auto account = run_.Unhandled(StatementId::ReadMaintenanceAccount, [&] {
            return ReadMaintenanceAccount(*bag_.Object<Settings>(kSettingsKey));
        });

        if (const auto reason = run_.Stopping(StatementId::LockArchive, [&] {
                lock_.emplace(archivePath_);
                if (OnAccessArchive()) RefuseAnAccessArchiveHeldOpen(archivePath_);
            })) {
            run_.Unhandled(StatementId::ShowLockFailure,
                           [&] { messages_.Show(*reason, MessageStyle::Critical); });
            return ConversionOutcome::ArchiveInUse;
        }
        if (WithBackup()) {
            const auto reason = run_.Stopping(StatementId::StartBackup, [&] {
                if (OnAccessArchive()) {
                    backup_.emplace(nullptr, archivePath_, backupPath_);
                    return;
                }
                // The copy is of the file alone, which then holds every committed change.
                leftWriteAheadLog_ = archive_->Connection()->UseRollbackJournal();
                backup_.emplace(archive_->Connection().get(), archivePath_, backupPath_);
            });
            if (reason) return BackupFailed(*reason);
        }
        const auto login = run_.Unhandled(
            StatementId::CheckLogin, [&] { return archive_->CheckLogin(account.user, account.password); });
        if (WithBackup()) {
            const auto reason = run_.Stopping(StatementId::ReplaceBackup, [&] {
                backup_->WaitUntilCopied([&](std::uint64_t copied, std::uint64_t total) {
                    run_.Progress(ConversionProgress::Phase::Backup, copied, total);
                });
            });
            if (reason) return BackupFailed(*reason);
        }
        run_.Unhandled(StatementId::Login, [&] {
            if (login.refusal) PutJournalModeBack();
            archive_->Login(login);
        });
        if (OnAccessArchive()) {
            try {
                ReadTheAccessArchive(account);
            } catch (const FailurePath& failure) {
                return TakeTheFailurePath(failure);
            }
            if (run_.Handled(StatementId::CheckConvertedAlready,
                             [&] { return IsConvertedArchive(archive_->Connection()); }))
                return LeaveConvertedAccessArchive();
        }
        run_.Unhandled(StatementId::BeginTransaction, [&] { archive_->Connection()->BeginTrans(); });
        inTransaction_ = true;
        return InTheTransaction();
    }

    // The Access archive is read whole into a file of our format beside it, on which the run
    // then goes on; what the reader left out is kept for the report after the success message.
    void ReadTheAccessArchive(const MaintenanceAccount& account) {
        leftOut_ = run_.Handled(StatementId::ReadAccessArchive, [&] {
            reading_.emplace(archivePath_);
            auto leftOut = reading_->ReadWhole(account, [&](std::uint64_t done, std::uint64_t total) {
                run_.Progress(ConversionProgress::Phase::ReadingAccessArchive, done, total);
            });
            archive_->OpenReadInto(reading_->WorkingPath());
            return leftOut;
        });
    }

    // An Access archive already at 02.00.00 is left as it is, and so is any older backup.
    ConversionOutcome LeaveConvertedAccessArchive() {
        run_.Unhandled(StatementId::ShowConvertedAlready, [&] {
            messages_.Show(AccessArchiveConvertedMessage(archivePath_), MessageStyle::Information);
        });
        GiveTheBackupsBack();
        return ConversionOutcome::ConvertedAlready;
    }

    ConversionOutcome InTheTransaction() {
        try {
            const auto catalog =
                run_.Handled(StatementId::CreateCatalog, [] { return std::make_unique<ado::Catalog>(); });
            run_.Handled(StatementId::BindCatalog,
                         [&] { catalog->SetActiveConnection(archive_->Connection()); });
            run_.Handled(StatementId::UpgradeArchiveTables,
                         [&] { UpgradeArchiveTables(*archive_, *catalog, run_); });
            // Every statement of this step ignores its own error; an error between two of them
            // takes the failure path.
            run_.HandledBetweenStatements([&] { UpgradeScriptAndQueryTables(*archive_, *catalog, run_); });
            run_.Handled(StatementId::InsertCatalogue, [&] { InsertScriptEventCatalogue(*archive_, run_); });
            if (options_.mode == ConversionOptions::Mode::DryRun) {
                run_.Handled(StatementId::RollbackDryRun, [&] { archive_->Connection()->RollbackTrans(); });
                return ConversionOutcome::DryRun;
            }
            if (WithBackup()) {
                const auto reason =
                    run_.Stopping(StatementId::CompleteBackup, [&] { backup_->WaitUntilInPlace(); });
                if (reason) {
                    run_.Unhandled(StatementId::RollbackTransaction,
                                   [&] { archive_->Connection()->RollbackTrans(); });
                    return BackupFailed(*reason);
                }
            }
            run_.Handled(StatementId::CommitTransaction, [&] { archive_->Connection()->CommitTrans(); });
            inTransaction_ = false;
            if (reading_) {
                run_.Handled(StatementId::PutConvertedInPlace, [&] { reading_->TakeTheArchivesPlace(); });
            }
            run_.StopAbandoningOnSignals();
            if (WithBackup()) {
                run_.Handled(StatementId::ShowSuccess, [&] {
                    messages_.Show(SuccessMessage(archivePath_), MessageStyle::Information);
                });
            }
            if (!leftOut_.empty()) {
                run_.Ignored(StatementId::ShowLeftOut, [&] {
                    messages_.Show(AccessLeftOutMessage(leftOut_), MessageStyle::Information);
                });
            }
            return ConversionOutcome::Converted;
        } catch (const FailurePath& failure) {
            return TakeTheFailurePath(failure);
        }
    }

    // What a handled error leads to: the transaction rolled back (the file an Access archive was
    // read into removed), the failure message, the new backup deleted and the older one given back.
    ConversionOutcome TakeTheFailurePath(const FailurePath& failure) {
        if (reading_ && reading_->InPlace()) return KeepTheConvertedArchive(failure);
        if (inTransaction_) {
            run_.Unhandled(StatementId::RollbackTransaction,
                           [&] { archive_->Connection()->RollbackTrans(); });
        }
        reading_.reset();
        run_.Unhandled(StatementId::ShowFailure, [&] {
            messages_.Show(FailureMessage(failure.Description()), MessageStyle::Critical);
        });
        GiveTheBackupsBack();
        return ConversionOutcome::RolledBack;
    }

    // A failure once the converted archive has taken the Access file's name (its folder not
    // written to disk, the success message not shown): the archive is converted and the backup
    // holds the Access file, so both stay, and the user is told so rather than that nothing changed.
    ConversionOutcome KeepTheConvertedArchive(const FailurePath& failure) {
        run_.Unhandled(StatementId::ShowConvertedKept, [&] {
            messages_.Show(AccessConvertedKeptMessage(archivePath_, failure.Description()),
                           MessageStyle::Critical);
        });
        return ConversionOutcome::ConvertedAndKept;
    }

    void GiveTheBackupsBack() {
        if (!WithBackup()) return;
        run_.Ignored(StatementId::DeleteBackup, [&] { backup_->DeleteNewBackup(); });
        run_.Ignored(StatementId::GiveBackOlderBackup, [&] { backup_->GiveBackOlderBackup(); });
    }

    // The run stopped because the backup could not be made: the archive is as it was, and so is
    // any older backup.
    ConversionOutcome BackupFailed(const std::string& reason) {
        run_.Unhandled(StatementId::ShowBackupFailure, [&] {
            messages_.Show(BackupFailedMessage(backupPath_, reason), MessageStyle::Critical);
        });
        return ConversionOutcome::BackupFailed;
    }

    // A refused login leaves the archive in the journal mode it had. Should that fail, the refusal
    // is still what the run reports: the archive then stays in the rollback-journal mode, in which
    // every program reads it as before.
    void PutJournalModeBack() noexcept {
        if (!leftWriteAheadLog_) return;
        try {
            archive_->Connection()->UseWriteAheadLog();
        } catch (...) {
        }
    }

    // A signal ends the run before its commit: what it began is undone, quietly, before the
    // signal ends the process.
    void Abandon() noexcept {
        try {
            if (archive_ && archive_->Connection()->InTransaction()) archive_->Connection()->RollbackTrans();
        } catch (...) {
        }
        reading_.reset();
        if (backup_) backup_->Abandon();
    }

    WizardData& bag_;
    MessageBox& messages_;
    const ConversionOptions& options_;
    StatementRunner run_;
    std::shared_ptr<ArchiveAccess> archive_;
    std::string archivePath_;
    std::string backupPath_;
    std::optional<RunLock> lock_;
    std::optional<ArchiveBackup> backup_;
    bool leftWriteAheadLog_ = false;
    bool inTransaction_ = false;
    std::optional<AccessArchiveReading> reading_;
    std::vector<std::string> leftOut_;
};

}  // namespace

void ConvertArchive(WizardData& bag, MessageBox& messages, const ProgressCallback& progress) {
    ConvertArchive(bag, messages, ConversionOptions{ConversionOptions::Mode::Convert, nullptr, progress});
}

ConversionOutcome ConvertArchive(WizardData& bag, MessageBox& messages, const ConversionOptions& options) {
    // Made first, so that a signal ends the process only once the run has let go of its lock and
    // its backup.
    const DeferredSignals signals;
    return ConversionRun(bag, messages, options).Run();
}

void BeginLoginCheck(const WizardData& bag) {
    try {
        const MaintenanceAccount account = ReadMaintenanceAccount(*bag.Object<Settings>(kSettingsKey));
        bag.Object<ArchiveAccess>(kArchiveKey)->BeginLoginCheck(account.user, account.password);
    } catch (const Error&) {
    }
}

}  // namespace kp::conversion
