// The conversion of an Access archive of the product with one database operation failing: the
// k-th of the archive it was read into, counted from its transaction, or the k-th of the reading
// child that writes that archive, for every k to the last. The archive's path holds the Access file
// as it was or, after a commit (an ignored statement having done nothing), the converted archive of
// our format, never anything else; and no file of the run is left beside it but a backup that is
// the Access file, or the older backup given back.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "ado/ConnectionProbe.h"
#include "conversion/ConvertedArchive.h"
#include "conversion/UserTexts.h"
#include "platform/Error.h"
#include "tests/conversion/ConversionFixture.h"
#include "tests/support/ExpectedTexts.h"

namespace kp::test {
namespace {

// Arms the failure once the run has read the Access archive and begins its transaction.
class FailureAtTheTransaction : public conversion::StatementObserver {
  public:
    FailureAtTheTransaction(const ArchiveAccess& archive, std::uint64_t k) : archive_(archive), k_(k) {}

    void Entered(const conversion::Statement& statement, conversion::StatementMode) override {
        if (statement.id != conversion::StatementId::BeginTransaction || connection) return;
        connection = archive_.Connection();
        last = ado::ConnectionProbe::OperationCount(*connection) + k_;
        ado::ConnectionProbe::FailOperation(*connection, k_);
    }
    void Left(const conversion::Statement&, conversion::StatementMode, const std::string*) override {}

    std::shared_ptr<ado::Connection> connection;
    std::uint64_t last = 0;  // the count of the operation that fails

  private:
    const ArchiveAccess& archive_;
    std::uint64_t k_;
};

// The files that begin with the archive's file name, by what follows it, with their bytes.
std::map<std::string, std::string> FilesBeside(const std::string& path) {
    const std::filesystem::path archive(path);
    const std::string name = archive.filename().string();
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(archive.parent_path())) {
        const std::string other = entry.path().filename().string();
        if (other.size() > name.size() && other.rfind(name, 0) == 0)
            files[other.substr(name.size())] = ReadFile(entry.path().string());
    }
    return files;
}

bool IsOfOurFormat(const std::string& path) {
    ArchiveAccess archive;
    archive.SetPath(path);
    return archive.Open() && !archive.IsAccessArchive();
}

std::shared_ptr<ado::Connection> OpenedArchive(const std::string& path) {
    ArchiveAccess archive;
    archive.SetPath(path);
    EXPECT_TRUE(archive.Open());
    return archive.Connection();
}

class AccessFaultInjectionTest : public ConversionTest {};

TEST_F(AccessFaultInjectionTest, EveryFailingOperationLeavesTheAccessFileOrTheConvertedArchive) {
    const std::string original = ReadFile(std::string(KP_ACCESS_ARCHIVES) + "/karteon-0109.mdb");
    std::map<ConversionOutcome, int> outcomes;
    int escaped = 0;
    for (std::uint64_t k = 1;; ++k) {
        SCOPED_TRACE("operation " + std::to_string(k));
        const std::string name = "dati-" + std::to_string(k) + ".mdb";
        const std::string path = folder.File(name);
        WriteFile(path, original);
        bool reached = false;
        std::optional<ConversionOutcome> outcome;
        {
            auto bag = OpenBag(path);
            FailureAtTheTransaction failure(*ArchiveOf(*bag), k);
            RecordingMessageBox shown;
            try {
                outcome = ConvertArchive(*bag, shown, {ConversionOptions::Mode::Convert, &failure, {}});
                ++outcomes[*outcome];
            } catch (const Error&) {
                ++escaped;
            }
            ASSERT_TRUE(failure.connection) << "the run began no transaction";
            EXPECT_FALSE(failure.connection->InTransaction());
            reached = ado::ConnectionProbe::OperationCount(*failure.connection) >= failure.last;
        }
        const bool asItWas = ReadFile(path) == original;
        if (outcome == ConversionOutcome::Converted) {
            EXPECT_TRUE(IsOfOurFormat(path));
        } else {
            EXPECT_TRUE(asItWas);
        }
        for (const auto& [suffix, bytes] : FilesBeside(path))
            EXPECT_TRUE(suffix == ".bak" && bytes == original) << suffix;
        if (!reached) {
            EXPECT_EQ(outcome, ConversionOutcome::Converted);
            EXPECT_TRUE(conversion::MissingConversionChanges(OpenedArchive(path)).empty());
            break;
        }
    }
    EXPECT_GT(outcomes[ConversionOutcome::RolledBack], 0);
    EXPECT_GT(outcomes[ConversionOutcome::Converted], 1);
    RecordProperty("unhandled", escaped);
}

// Every database operation of the child that reads the Access archive into the file of our format
// (its making, each table, rule, row and relationship, the account, the commit) fails in turn: a
// failing operation is never taken for a relationship the archive cannot hold; the run takes its
// failure path with the child's error, the Access file untouched, the file read into and its
// journal removed, the new backup deleted and the older one given back.
TEST_F(AccessFaultInjectionTest, EveryFailingOperationOfTheReadingTakesTheFailurePath) {
    constexpr const char* kOlderBackup = "copia di una conversione precedente";
    const std::string original = ReadFile(std::string(KP_ACCESS_ARCHIVES) + "/karteon-0109.mdb");
    std::uint64_t k = 1;
    for (;; ++k) {
        SCOPED_TRACE("operation " + std::to_string(k) + " of the reading");
        const std::string path = folder.File("lettura-" + std::to_string(k) + ".mdb");
        WriteFile(path, original);
        WriteFile(path + ".bak", kOlderBackup);
        RecordingMessageBox shown;
        ado::ConnectionProbe::FailOperationInChildren(k);
        const ConversionOutcome outcome =
            ConvertArchive(*OpenBag(path), shown, {ConversionOptions::Mode::Convert, nullptr, {}});
        ado::ConnectionProbe::FailOperationInChildren(0);
        if (outcome == ConversionOutcome::Converted) {
            // The reading has fewer operations than k: none failed.
            EXPECT_TRUE(IsOfOurFormat(path));
            ASSERT_EQ(shown.shown.size(), 1u);
            EXPECT_EQ(shown.shown[0].text, Expected().Text("run.success", {{"archive path", path}}));
            break;
        }
        EXPECT_EQ(outcome, ConversionOutcome::RolledBack);
        // The failure message with the child's error, which says where the injected fault struck.
        const std::string failure = Expected().Text("run.failure", {{"error description", "\n"}});
        const std::string before = failure.substr(0, failure.rfind('\n'));
        const std::string after = "Errore simulato sull'operazione n. " + std::to_string(k) +
                                  " del database." + failure.substr(failure.rfind('\n') + 1);
        ASSERT_EQ(shown.shown.size(), 1u);
        const std::string& text = shown.shown[0].text;
        EXPECT_TRUE(text.rfind(before, 0) == 0 && text.size() >= before.size() + after.size() &&
                    text.compare(text.size() - after.size(), after.size(), after) == 0)
            << text;
        EXPECT_EQ(shown.shown[0].style, MessageStyle::Critical);
        EXPECT_EQ(ReadFile(path), original);
        EXPECT_EQ(FilesBeside(path), (std::map<std::string, std::string>{{".bak", kOlderBackup}}));
        if (HasFailure()) break;
    }
    // The making of the file, its tables and its rows: well over a hundred operations.
    EXPECT_GT(k, 132u);
    RecordProperty("operations", static_cast<int>(k - 1));
}

// A box that cannot show the success message: the run fails once the converted archive has
// taken the Access file's name, as it would if that name could not be written to disk.
class SuccessThatCannotBeShown : public RecordingMessageBox {
  public:
    void Show(const std::string& text, MessageStyle style, const std::optional<std::string>& title) override {
        if (text.rfind(conversion::kSuccessMessage, 0) == 0)
            throw Error(ErrorNumber::FileError, "finestra chiusa");
        RecordingMessageBox::Show(text, style, title);
    }
};

TEST_F(AccessFaultInjectionTest, AFailureAfterTheConvertedArchiveTookItsNameKeepsItAndTheBackup) {
    const std::string original = ReadFile(std::string(KP_ACCESS_ARCHIVES) + "/karteon-0109.mdb");
    const std::string path = folder.File("dati.mdb");
    WriteFile(path, original);
    SuccessThatCannotBeShown shown;
    EXPECT_EQ(ConvertArchive(*OpenBag(path), shown, {ConversionOptions::Mode::Convert, nullptr, {}}),
              ConversionOutcome::ConvertedAndKept);

    EXPECT_TRUE(IsOfOurFormat(path));
    EXPECT_TRUE(conversion::MissingConversionChanges(OpenedArchive(path)).empty());
    EXPECT_EQ(ReadFile(path + ".bak"), original);
    ASSERT_EQ(shown.shown.size(), 1u);
    EXPECT_EQ(shown.shown[0].text, Expected().Text("run.access-converted-kept",
                                                   {{"archive path", path}, {"error", "finestra chiusa"}}));
    EXPECT_EQ(shown.shown[0].style, MessageStyle::Critical);
}

}  // namespace
}  // namespace kp::test
