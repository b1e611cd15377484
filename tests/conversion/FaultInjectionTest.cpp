#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "platform/Error.h"
#include "tests/conversion/ConversionFixture.h"

namespace kp::test {
namespace {

using conversion::StatementMode;

constexpr const char* kOlderBackup = "copia di una conversione precedente";

class FaultInjectionTest : public ConversionTest {
  protected:
    // Runs the conversion of a fresh copy of the original with its k-th database operation
    // failing, and checks the outcome against the mode of the statement that the operation
    // belongs to. Gives that mode; none when the run has fewer than k operations.
    std::optional<StatementMode> RunWithFailingOperation(std::uint64_t k) {
        const std::string path = folder.File("dati-" + std::to_string(k) + ".mdb");
        std::filesystem::copy_file(original, path);
        WriteFile(path + ".bak", kOlderBackup);
        RecordingMessageBox shown;
        auto bag = OpenBag(path);
        auto connection = ArchiveOf(*bag)->Connection();
        StatementRecorder recorder(connection);
        const std::uint64_t failing = connection->OperationCount() + k;
        connection->FailOperation(k);

        std::optional<ConversionOutcome> outcome;
        std::optional<Error> escaped;
        try {
            outcome = ConvertArchive(*bag, shown, {ConversionOptions::Mode::Convert, &recorder, {}});
        } catch (const Error& error) {
            escaped = error;
        }
        const bool inTransaction = connection->InTransaction();
        const bool faultMet = connection->OperationCount() >= failing;
        connection.reset();
        bag.reset();
        const auto cleanUp = [&] {
            for (const char* suffix : {"", ".bak"}) std::filesystem::remove(path + suffix);
        };

        if (!faultMet) {
            EXPECT_EQ(outcome, ConversionOutcome::Converted) << "operation " << k;
            cleanUp();
            return std::nullopt;
        }
        const ObservedStatement* owner = recorder.Owner(failing);
        if (!owner) {
            ADD_FAILURE() << "operation " << k << " belongs to no statement";
            return StatementMode::Unhandled;
        }
        SCOPED_TRACE("operation " + std::to_string(k) + ": " + conversion::StatementLabel(owner->id) + " " +
                     owner->subject);
        EXPECT_FALSE(inTransaction);
        if (owner->mode != StatementMode::Unhandled) {
            EXPECT_FALSE(escaped) << escaped->Description();
        }
        switch (owner->mode) {
            case StatementMode::Unhandled:
                EXPECT_TRUE(escaped && escaped->Number() == ErrorNumber::InjectedFault);
                EXPECT_TRUE(shown.shown.empty());
                EXPECT_EQ(ReadFile(path), originalBytes);
                EXPECT_EQ(ReadFile(path + ".bak"), originalBytes);
                break;
            case StatementMode::Ignored:
                EXPECT_EQ(outcome, ConversionOutcome::Converted);
                EXPECT_TRUE(shown.shown.size() == 1 && shown.shown[0].style == MessageStyle::Information);
                EXPECT_NE(Dump(path), originalDump);
                EXPECT_EQ(ReadFile(path + ".bak"), originalBytes);
                break;
            case StatementMode::Handled: {
                EXPECT_EQ(outcome, ConversionOutcome::RolledBack);
                const auto error = recorder.HandledError();
                EXPECT_TRUE(error && error->rfind("Errore simulato", 0) == 0);
                EXPECT_TRUE(shown.shown.size() == 1 && shown.shown[0].style == MessageStyle::Critical &&
                            shown.shown[0].text.rfind(failureStart, 0) == 0 && error &&
                            shown.shown[0].text.ends_with(*error));
                EXPECT_EQ(Dump(path), originalDump);
                EXPECT_EQ(ReadFile(path + ".bak"), kOlderBackup);
                break;
            }
            case StatementMode::Stopping:
                EXPECT_EQ(outcome, ConversionOutcome::BackupFailed);
                EXPECT_TRUE(shown.shown.size() == 1 && shown.shown[0].style == MessageStyle::Critical &&
                            shown.shown[0].text.rfind(
                                "Impossibile creare la copia di backup " + path + ".bak.", 0) == 0);
                EXPECT_EQ(ReadFile(path), originalBytes);
                EXPECT_EQ(ReadFile(path + ".bak"), kOlderBackup);
                EXPECT_FALSE(HasTemporaryBackup(path));
                break;
        }
        cleanUp();
        return owner->mode;
    }

    std::string original;
    std::string originalDump;
    std::string originalBytes;
    const std::string failureStart = "Si è verificato un errore irreversibile durante la conversione.";
};

// The k-th database operation of the run fails, for every k from the first operation to the
// last; each outcome must be the one that the mode of the operation's statement prescribes.
// The runs are independent of one another, so they share the machine's processors.
TEST_F(FaultInjectionTest, EveryFailingOperationEndsAsItsStatementsModePrescribes) {
    original = MakeArchive(tools::SampleSchema::V01_09, 2, 2, "originale.mdb");
    // The login verifies whatever argon2id hash the archive holds; the cheapest keeps the many
    // runs short.
    ASSERT_GE(sodium_init(), 0);
    char hash[crypto_pwhash_STRBYTES];
    ASSERT_EQ(crypto_pwhash_str(hash, kMaintenancePassword, std::strlen(kMaintenancePassword),
                                crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN),
              0);
    PlainSql(original).Exec(std::string("UPDATE KP_SYS_ACCOUNTS SET password_hash = '") + hash + "'");
    originalDump = Dump(original);
    originalBytes = ReadFile(original);

    std::atomic<std::uint64_t> next{1};
    std::atomic<std::uint64_t> pastLast{std::numeric_limits<std::uint64_t>::max()};
    std::mutex guard;
    std::map<StatementMode, int> modesMet;
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < std::clamp(std::thread::hardware_concurrency(), 1u, 8u); ++i) {
        workers.emplace_back([&] {
            for (std::uint64_t k = next++; k < pastLast && !HasFailure(); k = next++) {
                const auto mode = RunWithFailingOperation(k);
                std::lock_guard lock(guard);
                if (mode) {
                    ++modesMet[*mode];
                } else {
                    pastLast = std::min<std::uint64_t>(pastLast, k);
                }
            }
        });
    }
    for (auto& worker : workers) worker.join();

    EXPECT_GT(pastLast, 1u);
    for (StatementMode mode : {StatementMode::Unhandled, StatementMode::Ignored, StatementMode::Handled,
                               StatementMode::Stopping}) {
        EXPECT_GT(modesMet[mode], 0) << static_cast<int>(mode);
    }
}

}  // namespace
}  // namespace kp::test
