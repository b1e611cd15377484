// The real kparchive convert, killed with SIGKILL at points spread over its run. Each point is
// found by the progress line the run prints as it gets there, never by waiting.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "tests/proof/ProofSupport.h"
#include "tests/support/CaseName.h"
#include "tests/support/Files.h"

namespace kp::test {
namespace {

using test::PrintTo;

using Phase = ConversionProgress::Phase;

struct KillPoint {
    std::string name;
    Phase phase;
    std::string progress;  // what follows the phase's label on the line; empty: its first line
};

std::string LastLine(const std::string& text) {
    const std::string trimmed = text.substr(0, text.find_last_not_of('\n') + 1);
    return trimmed.substr(trimmed.find_last_of('\n') + 1);
}

// One archive for the whole suite, and what it looks like after a conversion.
struct SuiteArchive : LargeSampleArchive {
    std::size_t converted = 0;
};

class CrashTest : public ::testing::TestWithParam<KillPoint> {
  protected:
    static void SetUpTestSuite() {
        suite_ = std::make_unique<SuiteArchive>();
        const std::string reference = suite_->folder.File("convertito.mdb");
        std::filesystem::copy_file(suite_->pristine, reference);
        const ChildOutcome run = Kparchive(suite_->folder).Run({"convert", reference});
        ASSERT_EQ(run.status, 0) << run.err;
        suite_->converted = DumpDigest(reference);
        std::filesystem::remove(reference);
        std::filesystem::remove(reference + ".bak");
        ASSERT_NE(suite_->converted, suite_->before);
    }
    static void TearDownTestSuite() { suite_.reset(); }

    static inline std::unique_ptr<SuiteArchive> suite_;
};

TEST_P(CrashTest, LeavesTheArchiveAsBeforeOrConvertedAndNoHalfBackup) {
    TemporaryFolder folder;
    const Kparchive kparchive(folder);
    const std::string archive = folder.File("dati.mdb"), backup = archive + ".bak";
    std::filesystem::copy_file(suite_->pristine, archive);

    ChildProcess run(kparchive.Arguments({"convert", archive, "--progress"}), kparchive.Environment());
    run.CloseInput();
    const auto killed = KillAtLine(run, [](const std::string& line) {
        return IsProgressLine(line, GetParam().phase, GetParam().progress);
    });
    ASSERT_TRUE(killed) << "the run ended without reaching the point: " << run.Wait().err;
    RecordProperty("last_progress_line", LastLine(killed->err));
    RecordProperty("killed", killed->exited ? "no, it had ended" : "yes");

    std::string files;
    for (const std::string& name : FileNames(folder.Path().string())) files += name + " ";
    RecordProperty("files_after_kill", files);

    ASSERT_EQ(ReopenAndCheck(archive), "ok");
    for (const std::string& name : FileNames(folder.Path().string())) {
        // Where the run was killed before renaming its copy, the temporary copy stays, under the
        // run's own name; the run's lock file stays, released; where it was killed before its
        // commit began, SQLite leaves a journal whose header was never written (an empty file, or
        // zeros where the header goes), which it ignores and which the next transaction replaces.
        const bool expected =
            name == "config" || name == "dati.mdb" || name == "dati.mdb.bak" ||
            name == "dati.mdb.bak.tmp-" + std::to_string(run.Pid()) || name == "dati.mdb.lock" ||
            (name == "dati.mdb-journal" &&
             ReadFile(archive + "-journal").substr(0, 8).find_first_not_of('\0') == std::string::npos);
        EXPECT_TRUE(expected) << name;
    }
    const std::size_t after = DumpDigest(archive);
    EXPECT_TRUE(after == suite_->before || after == suite_->converted);
    RecordProperty("archive_after", after == suite_->before ? "as before" : "converted");
    const bool backupLeft = std::filesystem::exists(backup);
    if (backupLeft) {
        EXPECT_TRUE(SameBytes(backup, suite_->pristine));
    }

    // Run again, to its end: it converts, and its complete backup holds the archive as it found it;
    // a backup that the killed run left is this run's older backup, kept under its dated name.
    const ChildOutcome again = kparchive.Run({"convert", archive});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(DumpDigest(archive), suite_->converted);
    EXPECT_EQ(DumpDigest(backup), after);
    std::vector<std::string> names, dated;
    for (const std::string& name : FileNames(folder.Path().string()))
        (name.rfind("dati.mdb.bak.", 0) == 0 ? dated : names).push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"config", "dati.mdb", "dati.mdb.bak"}));
    ASSERT_EQ(dated.size(), backupLeft ? 1u : 0u);
    for (const std::string& name : dated) EXPECT_TRUE(SameBytes(folder.File(name), suite_->pristine)) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Points, CrashTest,
    ::testing::Values(KillPoint{"DuringTheBackupCopy", Phase::Backup, ""},
                      KillPoint{"BackupCopiedNotYetInPlace", Phase::Backup, "100%"},
                      KillPoint{"DuringTheArchiveTables", Phase::ArchiveTables, "20 di 40"},
                      KillPoint{"DuringTheScriptAndQueryTables", Phase::ScriptAndQueryTables, ""},
                      KillPoint{"DuringTheCatalogue", Phase::Catalogue, "17 di 33"},
                      KillPoint{"JustBeforeTheCommit", Phase::Catalogue, "33 di 33"}),
    CaseName());

}  // namespace
}  // namespace kp::test
