#include <algorithm>
#include <atomic>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include "ado/ConnectionProbe.h"
#include "platform/Error.h"
#include "tests/conversion/ConversionFixture.h"
#include "tests/conversion/ExpectedModes.h"
#include "tests/support/CheapPasswordHash.h"
#include "tests/support/ExpectedTexts.h"

namespace kp::test {
namespace {

constexpr const char* kOlderBackup = "copia di una conversione precedente";

const char* ModeName(ExpectedMode mode) {
    switch (mode) {
        case ExpectedMode::Unhandled:
            return "unhandled";
        case ExpectedMode::Ignored:
            return "ignored";
        case ExpectedMode::Handled:
            return "handled";
        case ExpectedMode::Stopping:
            return "stopping";
    }
    return "";
}

// The run showed that one message and no other.
void ExpectOnlyMessage(const std::vector<ShownMessage>& shown, const std::string& text, MessageStyle style) {
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, text);
    EXPECT_EQ(shown[0].style, style);
    EXPECT_FALSE(shown[0].title);
}

using Files = std::map<std::string, std::string>;

// The files that begin with the archive's name, by what follows it, with their bytes; a dated
// name of an older backup as ".bak.<data>".
Files FilesBeside(const std::string& path) {
    const std::filesystem::path archive(path);
    const std::string name = archive.filename().string();
    const std::regex dated(R"(\.bak\.[0-9]{8}-[0-9]{6}(-[0-9]+)?)");
    Files files;
    for (const auto& entry : std::filesystem::directory_iterator(archive.parent_path())) {
        const std::string other = entry.path().filename().string();
        if (other.size() <= name.size() || other.compare(0, name.size(), name) != 0) continue;
        const std::string suffix = other.substr(name.size());
        files[std::regex_match(suffix, dated) ? ".bak.<data>" : suffix] = ReadFile(entry.path().string());
    }
    return files;
}

// How one run ended.
struct RunEnd {
    std::optional<ConversionOutcome> outcome;
    std::optional<Error> escaped;
    std::vector<ShownMessage> shown;
    bool inTransaction = false;
};

class FaultInjectionTest : public ConversionTest {
  protected:
    // Removes the archive and every file beside it that begins with its name.
    void CleanUp(const std::string& path) {
        const std::filesystem::path archive(path);
        const std::string name = archive.filename().string();
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(archive.parent_path())) {
            if (entry.path().filename().string().rfind(name, 0) == 0) files.push_back(entry.path());
        }
        for (const auto& file : files) std::filesystem::remove(file);
    }

    // The archive, as text, after a run in which the ignored statement at that place did not
    // run at all. Each is made once.
    std::string WithoutStatement(std::size_t position, const std::string& statement) {
        {
            std::lock_guard lock(guard_);
            if (auto found = withoutStatement_.find(position); found != withoutStatement_.end())
                return found->second;
        }
        const std::string path = folder.File("senza-" + std::to_string(references_++) + ".mdb");
        RecordingMessageBox shown;
        std::filesystem::copy_file(original, path);
        std::string dump;
        {
            auto bag = OpenBag(path);
            StatementRecorder recorder(ArchiveOf(*bag)->Connection());
            recorder.leaveOut = position;
            EXPECT_EQ(ConvertArchive(*bag, shown, {ConversionOptions::Mode::Convert, &recorder, {}}),
                      ConversionOutcome::Converted);
            EXPECT_EQ(recorder.leftOut, statement);
        }
        dump = Dump(path);
        CleanUp(path);
        std::lock_guard lock(guard_);
        withoutStatement_.emplace(position, dump);
        return dump;
    }

    // Runs the conversion of a fresh copy of the original with its k-th database operation
    // failing, and checks the outcome against the mode that the table of modes gives the
    // statement that the operation belongs to. Gives that mode; none when the run has fewer
    // than k operations.
    std::optional<ExpectedMode> RunWithFailingOperation(std::uint64_t k) {
        const std::string path = folder.File("dati-" + std::to_string(k) + ".mdb");
        const std::string backup = path + ".bak";
        std::uint64_t failing = 0;
        std::optional<ObservedStatement> owner;
        RunEnd end;
        {
            std::filesystem::copy_file(original, path);
            WriteFile(backup, kOlderBackup);
            RecordingMessageBox shown;
            auto bag = OpenBag(path);
            auto connection = ArchiveOf(*bag)->Connection();
            StatementRecorder recorder(connection);
            failing = ado::ConnectionProbe::OperationCount(*connection) + k;
            ado::ConnectionProbe::FailOperation(*connection, k);
            try {
                end.outcome = ConvertArchive(*bag, shown, {ConversionOptions::Mode::Convert, &recorder, {}});
            } catch (const Error& error) {
                end.escaped = error;
            }
            end.inTransaction = connection->InTransaction();
            end.shown = shown.shown;
            if (ado::ConnectionProbe::OperationCount(*connection) < failing) {
                EXPECT_EQ(end.outcome, ConversionOutcome::Converted) << "operation " << k;
                bag.reset();
                CleanUp(path);
                return std::nullopt;
            }
            if (const ObservedStatement* found = recorder.Owner(failing)) owner = *found;
        }

        if (!owner) {
            ADD_FAILURE() << "operation " << k << " belongs to no statement";
            return ExpectedMode::Unhandled;
        }
        const auto mode = ExpectedModeOf(owner->name);
        SCOPED_TRACE("operation " + std::to_string(k) + " in " + owner->name + " " + owner->subject + ", " +
                     (mode ? ModeName(*mode) : "not in the table of modes"));
        if (!mode) {
            ADD_FAILURE();
            return ExpectedMode::Unhandled;
        }
        const std::string injected =
            "Errore simulato sull'operazione n. " + std::to_string(failing) + " del database.";

        EXPECT_FALSE(end.inTransaction);
        if (*mode != ExpectedMode::Unhandled) {
            EXPECT_FALSE(end.escaped) << end.escaped->Description();
        }
        switch (*mode) {
            case ExpectedMode::Unhandled:
                EXPECT_TRUE(end.escaped && end.escaped->Number() == ErrorNumber::InjectedFault &&
                            end.escaped->Description() == injected);
                EXPECT_TRUE(end.shown.empty());
                EXPECT_EQ(ReadFile(path), originalBytes);
                EXPECT_EQ(FilesBeside(path), (Files{{".bak", originalBytes}, {".bak.<data>", kOlderBackup}}));
                break;
            case ExpectedMode::Ignored:
                EXPECT_EQ(end.outcome, ConversionOutcome::Converted);
                ExpectOnlyMessage(end.shown, Expected().Text("run.success", {{"archive path", path}}),
                                  ExpectedStyle("run.success"));
                EXPECT_EQ(Dump(path), WithoutStatement(owner->position, owner->name + "|" + owner->subject));
                EXPECT_EQ(FilesBeside(path), (Files{{".bak", originalBytes}, {".bak.<data>", kOlderBackup}}));
                break;
            case ExpectedMode::Handled:
                EXPECT_EQ(end.outcome, ConversionOutcome::RolledBack);
                ExpectOnlyMessage(end.shown,
                                  Expected().Text("run.failure", {{"error description", injected}}),
                                  ExpectedStyle("run.failure"));
                EXPECT_EQ(Dump(path), originalDump);
                EXPECT_EQ(FilesBeside(path), (Files{{".bak", kOlderBackup}}));
                break;
            case ExpectedMode::Stopping:
                EXPECT_EQ(end.outcome, ConversionOutcome::BackupFailed);
                ExpectOnlyMessage(
                    end.shown,
                    Expected().Text("run.backup-failed", {{"archive path", path}, {"reason", injected}}),
                    ExpectedStyle("run.backup-failed"));
                EXPECT_EQ(ReadFile(path), originalBytes);
                EXPECT_EQ(FilesBeside(path), (Files{{".bak", kOlderBackup}}));
                break;
        }
        CleanUp(path);
        return mode;
    }

    std::string original;
    std::string originalDump;
    std::string originalBytes;

  private:
    std::mutex guard_;
    std::map<std::size_t, std::string> withoutStatement_;
    std::atomic<int> references_{0};
};

// The k-th database operation of the run fails, for every k from the first operation to the
// last; each outcome must be the one that the mode of the operation's statement prescribes: an
// unhandled error leaves the run with nothing rolled back and nothing shown, an ignored one gives
// exactly the archive of a run in which that statement did nothing, a handled one the archive
// as it was, and a stopping one stops the run before anything changed. The runs are independent
// of one another, so they share the machine's processors.
TEST_F(FaultInjectionTest, EveryFailingOperationEndsAsItsStatementsModePrescribes) {
    original = MakeArchive(tools::SampleSchema::V01_09, 2, 2, "originale.mdb");
    // The login verifies whatever argon2id hash the archive holds; the cheapest keeps the many
    // runs short.
    PlainSql(original).Exec("UPDATE KP_SYS_ACCOUNTS SET password_hash = '" +
                            CheapPasswordHash(kMaintenancePassword) + "'");
    originalDump = Dump(original);
    originalBytes = ReadFile(original);

    std::atomic<std::uint64_t> next{1};
    std::atomic<std::uint64_t> pastLast{std::numeric_limits<std::uint64_t>::max()};
    std::mutex guard;
    std::map<ExpectedMode, int> modesMet;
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
    for (ExpectedMode mode :
         {ExpectedMode::Unhandled, ExpectedMode::Ignored, ExpectedMode::Handled, ExpectedMode::Stopping}) {
        EXPECT_GT(modesMet[mode], 0) << ModeName(mode);
    }
}

}  // namespace
}  // namespace kp::test
