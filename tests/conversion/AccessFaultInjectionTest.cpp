// The conversion of an Access archive of the product with the k-th database operation on the
// archive it was read into failing, counted from its transaction, for every k to the last: the
// archive's path holds the Access file as it was or, after a commit (an ignored statement having
// done nothing), the converted archive of our format, never anything else; and no file of the run
// is left beside it but a backup that is the Access file.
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
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
            const std::string other = entry.path().filename().string();
            if (other.rfind(name, 0) != 0 || other == name) continue;
            EXPECT_TRUE(other == name + ".bak" && ReadFile(entry.path().string()) == original) << other;
        }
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
