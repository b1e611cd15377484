#pragma once

#include <cerrno>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "ado/Connection.h"
#include "ado/ResultCodes.h"
#include "conversion/ConversionProgress.h"
#include "platform/Error.h"
#include "platform/RunSignals.h"
#include "platform/SystemError.h"

namespace kp::conversion {

// What an error does in the statement where it arises.
enum class StatementMode {
    Unhandled,  // leaves the run at once, unchanged, to its caller
    Ignored,    // abandons the statement; the next statement runs, unless the environment failed
    Handled,    // abandons the statement and sends the run to its failure path
    Stopping,   // ends the run, before anything has changed, with a message of its own
};

// Every statement of the conversion, in the order in which the run meets them.
enum class StatementId {
    ReadArchive,
    ReadArchivePath,
    ReadMaintenanceAccount,
    LockArchive,
    ShowLockFailure,
    StartBackup,
    CheckLogin,
    ReplaceBackup,
    ShowBackupFailure,
    Login,
    ReadAccessArchive,
    CheckConvertedAlready,
    ShowConvertedAlready,
    BeginTransaction,
    CreateCatalog,
    BindCatalog,
    UpgradeArchiveTables,
    CountArchiveTables,
    OpenArchiveList,
    ReadEndOfList,
    ReadTableName,
    AppendTimestampColumn,
    AllowZeroLengthText,
    AllowZeroLengthColumn,
    MoveToNextTable,
    DeleteScriptKey,
    WidenScriptCode,
    CreateKey,
    SetKeyName,
    SetKeyType,
    SetKeyRelatedTable,
    SetKeyUpdateRule,
    SetKeyDeleteRule,
    AppendKeyColumn,
    SetKeyRelatedColumn,
    AppendScriptKey,
    WidenQueryItemName,
    WidenQueryTableName,
    InsertCatalogue,
    InsertScriptFunction,
    InsertScriptParam,
    CompleteBackup,
    CommitTransaction,
    PutConvertedInPlace,
    RollbackDryRun,
    ShowSuccess,
    ShowLeftOut,
    RollbackTransaction,
    ShowFailure,
    ShowConvertedKept,
    DeleteBackup,
    GiveBackOlderBackup,
};

// The statement's own name, in the product's language, for reports.
const char* StatementLabel(StatementId id);

// One statement as it runs: what it is and what it works on (a table, a column, a row).
struct Statement {
    Statement(StatementId statementId, std::string statementSubject = {})
        : id(statementId), subject(std::move(statementSubject)) {}
    StatementId id;
    std::string subject;
};

// Told of every statement as it starts and ends, for reports and tests. An observer must not
// raise: what it is told does not change the order, the modes or the outcome of any statement.
class StatementObserver {
  public:
    virtual ~StatementObserver() = default;
    virtual void Entered(const Statement& statement, StatementMode mode) = 0;
    // error: the description of the error that ended the statement; null when it ran to its end.
    virtual void Left(const Statement& statement, StatementMode mode, const std::string* error) = 0;
    // For tests that compare a run with the same run without one statement: an ignored statement
    // for which this is true does not run at all, as if it had done nothing, and is neither
    // entered nor left.
    virtual bool LeavesOut(const Statement&) { return false; }
};

// Carries a handled error to the run's failure path, with the description that the failing
// operation gave. Not a std::exception, so that no ignored statement around it can swallow it.
class FailurePath {
  public:
    explicit FailurePath(std::string description) : description_(std::move(description)) {}
    const std::string& Description() const { return description_; }

  private:
    std::string description_;
};

// True when the error says that the run's environment failed (ado::IsEnvironmentFailure), memory
// running out included, rather than the data refusing a statement.
inline bool IsEnvironmentFailure(const std::exception& error) {
    if (dynamic_cast<const std::bad_alloc*>(&error)) return true;
    const auto* failure = dynamic_cast<const Error*>(&error);
    return failure && ado::IsEnvironmentFailure(*failure);
}

// The description of an error as the user is told it.
inline std::string DescriptionOf(const std::exception& error) {
    if (dynamic_cast<const std::bad_alloc*>(&error)) return SystemErrorText(ENOMEM) + ".";
    return error.what();
}

// Runs each statement of the conversion in its error mode, telling the observer, and passes
// progress on to the caller's callback. Until told otherwise, a statement that begins after one
// of the DeferredSignals came raises Interrupted instead of running.
class StatementRunner {
  public:
    StatementRunner(StatementObserver* observer, ProgressCallback progress)
        : observer_(observer), progress_(std::move(progress)) {}

    template <class Body>
    decltype(auto) Unhandled(const Statement& statement, Body&& body) {
        return Run(statement, StatementMode::Unhandled, body);
    }

    // Ignoring is meant for refusals of the data (a row already there, a key that cannot be
    // made); an ignored statement that meets a failed environment sends the run to its failure
    // path as a handled one would.
    template <class Body>
    void Ignored(const Statement& statement, Body&& body) {
        if (observer_ && observer_->LeavesOut(statement)) return;
        try {
            Run(statement, StatementMode::Ignored, body);
        } catch (const std::exception& error) {
            if (IsEnvironmentFailure(error)) throw FailurePath(DescriptionOf(error));
        }
    }

    template <class Body>
    decltype(auto) Handled(const Statement& statement, Body&& body) {
        try {
            return Run(statement, StatementMode::Handled, body);
        } catch (const std::exception& error) {
            throw FailurePath(DescriptionOf(error));
        }
    }

    // A step whose statements each run in their own mode: an error between two of them (a
    // progress report that raises, memory running out) sends the run to its failure path.
    template <class Body>
    void HandledBetweenStatements(Body&& body) {
        try {
            body();
        } catch (const std::exception& error) {
            throw FailurePath(DescriptionOf(error));
        }
    }

    // The description of the error that stopped the statement; none when it ran to its end.
    template <class Body>
    std::optional<std::string> Stopping(const Statement& statement, Body&& body) {
        try {
            Run(statement, StatementMode::Stopping, body);
            return std::nullopt;
        } catch (const std::exception& error) {
            return DescriptionOf(error);
        }
    }

    void Progress(ConversionProgress::Phase phase, std::uint64_t done, std::uint64_t total) const {
        if (progress_) progress_({phase, done, total});
    }

    // From now on a signal no longer interrupts the run: it is noted and ends the process once
    // the run has returned.
    void StopAbandoningOnSignals() { abandonable_ = false; }

  private:
    template <class Body>
    decltype(auto) Run(const Statement& statement, StatementMode mode, Body& body) {
        if (abandonable_) DeferredSignals::ThrowIfReceived();
        if (observer_) observer_->Entered(statement, mode);
        try {
            if constexpr (std::is_void_v<decltype(body())>) {
                body();
                Leave(statement, mode, nullptr);
            } else {
                decltype(auto) result = body();
                Leave(statement, mode, nullptr);
                return result;
            }
        } catch (const std::exception& error) {
            const std::string description = DescriptionOf(error);
            Leave(statement, mode, &description);
            throw;
        } catch (const FailurePath& failure) {
            Leave(statement, mode, &failure.Description());
            throw;
        } catch (const Interrupted&) {
            Leave(statement, mode, &kInterruptedDescription);
            throw;
        }
    }

    void Leave(const Statement& statement, StatementMode mode, const std::string* error) const {
        if (observer_) observer_->Left(statement, mode, error);
    }

    static inline const std::string kInterruptedDescription = "Interrotta da un segnale.";

    StatementObserver* observer_;
    ProgressCallback progress_;
    bool abandonable_ = true;
};

}  // namespace kp::conversion
