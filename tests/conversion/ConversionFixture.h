#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "archive/ArchiveAccess.h"
#include "bag/WizardData.h"
#include "conversion/ConvertArchive.h"
#include "conversion/StatementRunner.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"
#include "tests/support/Files.h"
#include "tests/support/PlainSqlite.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestDoubles.h"
#include "tools/kparchive/SampleArchive.h"

namespace kp::tools {

inline void PrintTo(SampleSchema schema, std::ostream* out) {
    *out << (schema == SampleSchema::V01_05 ? "01.05" : "01.09");
}

}  // namespace kp::tools

namespace kp::test {

using conversion::ConversionOptions;
using conversion::ConversionOutcome;
using conversion::ConversionProgress;
using conversion::ConvertArchive;
using conversion::WholeRunFraction;

// Two different texts, so that a run that swaps them is refused.
inline constexpr const char* kMaintenanceUser = "kpmant";
inline constexpr const char* kMaintenancePassword = "Pw-7fq";

// One statement as an observer saw it: its place among the statements in the order in which they
// were entered, its name as the run reports it, its mode, the connection's operation count when
// it was entered and left, and the error that ended it.
struct ObservedStatement {
    std::size_t position;
    conversion::StatementId id;
    std::string name;
    std::string subject;
    conversion::StatementMode mode;
    std::uint64_t firstOperation;  // the first operation that may belong to it
    std::uint64_t lastOperation;   // the last one that does
    std::optional<std::string> error;
};

// Records every statement in the order in which they end, with the operations each covers.
class StatementRecorder : public conversion::StatementObserver {
  public:
    explicit StatementRecorder(std::shared_ptr<ado::Connection> connection)
        : connection_(std::move(connection)) {}

    std::vector<ObservedStatement> ended;
    // When set, the first database operation of this statement fails.
    std::optional<conversion::StatementId> failIn;
    // When set, the ignored statement that would be entered at this place is left out.
    std::optional<std::size_t> leaveOut;
    // The statement left out, as "name|subject".
    std::optional<std::string> leftOut;

    void Entered(const conversion::Statement& statement, conversion::StatementMode mode) override;
    void Left(const conversion::Statement& statement, conversion::StatementMode mode,
              const std::string* error) override;
    bool LeavesOut(const conversion::Statement& statement) override;

    // The innermost statement that the operation with this count belongs to.
    const ObservedStatement* Owner(std::uint64_t operation) const;
    // The statements in the order in which they were entered, as "label|subject|mode".
    const std::vector<std::string>& Sequence() const { return sequence_; }
    // The first error that a handled statement met: the one the failure path reports.
    std::optional<std::string> HandledError() const;
    bool WasEntered(conversion::StatementId id) const;

  private:
    struct Open {
        std::size_t position;
        std::uint64_t operations;
    };
    std::shared_ptr<ado::Connection> connection_;
    std::vector<Open> open_;
    std::vector<std::string> sequence_;
};

// True when a temporary backup of the archive, under any run's name, is beside it.
bool HasTemporaryBackup(const std::string& archivePath);

// The whole archive as text: every schema entry and every row of every table.
std::string Dump(const std::string& path);

// A sample archive in a folder of its own, and the bag the wizard would hand to the conversion.
class ConversionTest : public ::testing::Test {
  protected:
    void SetUp() override;
    std::string MakeArchive(tools::SampleSchema schema, long tables = 3, long rows = 4,
                            const std::string& name = "dati.mdb");
    // The bag as validation leaves it: the opened archive, its path and the settings.
    std::unique_ptr<WizardData> OpenBag(
        const std::string& path, std::shared_ptr<ArchiveAccess> archive = std::make_shared<ArchiveAccess>());
    static std::shared_ptr<ArchiveAccess> ArchiveOf(const WizardData& bag);

    ConversionOutcome Convert(WizardData& bag, ConversionOptions options = {});

    TemporaryFolder folder;
    std::shared_ptr<MemorySettings> settings = std::make_shared<MemorySettings>();
    RecordingMessageBox messages;
};

}  // namespace kp::test
