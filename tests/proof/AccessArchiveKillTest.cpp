// The real kparchive convert on an Access archive of the product, ended with SIGKILL or SIGTERM at
// points spread over its run, the reading of the Access file among them. Each point is found by the
// progress line the run prints as it gets there, never by waiting; the moment at which the
// converted archive takes the Access file's name, by the rename itself, in which the file system
// shim sends the signal.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/ArchiveAccess.h"
#include "conversion/ConvertedArchive.h"
#include "tests/proof/ProofSupport.h"
#include "tests/support/CaseName.h"
#include "tests/support/Files.h"

namespace kp::test {
namespace {

using test::PrintTo;

using Phase = ConversionProgress::Phase;

struct EndPoint {
    std::string name;
    int signal;
    Phase phase;
    std::string progress;  // what follows the phase's label on the line; empty: its first line
};

constexpr const char* kFixture = "karteon-0109.mdb";

std::string Original() {
    return ReadFile(std::string(KP_ACCESS_ARCHIVES) + "/" + kFixture);
}

// The archive at the path is of our format and converted, with every row of the Access file's
// archive tables.
bool IsConverted(const std::string& path) {
    ArchiveAccess archive;
    archive.SetPath(path);
    if (!archive.Open() || archive.IsAccessArchive()) return false;
    if (!conversion::MissingConversionChanges(archive.Connection()).empty()) return false;
    for (const char* table : {"DOCUMENTI", "FATTURE", "CONTRATTI", "ORDINI"}) {
        auto rows = archive.Connection()->Prepare(std::string("SELECT count(*) FROM ") + table);
        if (!rows->Step() || rows->ColumnInteger(0) != 30) return false;
    }
    return true;
}

class AccessArchiveKillTest : public ::testing::TestWithParam<EndPoint> {};

TEST_P(AccessArchiveKillTest, LeavesTheAccessFileOrTheConvertedArchiveAndTheNextRunConverts) {
    const EndPoint& point = GetParam();
    TemporaryFolder folder;
    const Kparchive kparchive(folder);
    const std::string archive = folder.File("dati.mdb");
    WriteFile(archive, Original());

    ChildProcess run(kparchive.Arguments({"convert", archive, "--progress"}), kparchive.Environment());
    run.CloseInput();
    const auto ended = KillAtLine(
        run, [&](const std::string& line) { return IsProgressLine(line, point.phase, point.progress); },
        point.signal);
    ASSERT_TRUE(ended) << "the run ended without reaching the point: " << run.Wait().err;
    EXPECT_FALSE(ended->exited);

    const bool asItWas = ReadFile(archive) == Original();
    EXPECT_TRUE(asItWas || IsConverted(archive));
    for (const std::string& name : FileNames(folder.Path().string())) {
        // A run killed outright leaves what it was making: its backup's temporary copy, the file it
        // read the Access archive into, their journals, and its lock file, released. One ended by
        // SIGTERM first undoes what it began.
        const bool left =
            name == "config" || name == "dati.mdb" ||
            (name == "dati.mdb.bak" && ReadFile(folder.File(name)) == Original()) ||
            (point.signal == SIGKILL && (name.rfind("dati.mdb.bak.tmp-", 0) == 0 || name == "dati.mdb.lock" ||
                                         name.rfind("dati.mdb.conversione", 0) == 0));
        EXPECT_TRUE(left) << name;
        if (point.signal == SIGTERM) {
            EXPECT_NE(name, "dati.mdb.bak") << "the backup of an undone run";
        }
    }

    const ChildOutcome again = kparchive.Run({"convert", archive});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(IsConverted(archive));
    std::vector<std::string> names;
    for (const std::string& name : FileNames(folder.Path().string()))
        if (name.rfind("dati.mdb.bak.", 0) != 0) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"config", "dati.mdb", "dati.mdb.bak"}));
    EXPECT_EQ(ReadFile(archive + ".bak"), Original());
}

INSTANTIATE_TEST_SUITE_P(
    Points, AccessArchiveKillTest,
    ::testing::Values(EndPoint{"KilledBackupCopied", SIGKILL, Phase::Backup, "100%"},
                      EndPoint{"KilledReadingTheFirstTable", SIGKILL, Phase::ReadingAccessArchive, "0 di 10"},
                      EndPoint{"KilledReadingHalfway", SIGKILL, Phase::ReadingAccessArchive, "5 di 10"},
                      EndPoint{"KilledAllRead", SIGKILL, Phase::ReadingAccessArchive, "10 di 10"},
                      EndPoint{"KilledInTheArchiveTables", SIGKILL, Phase::ArchiveTables, ""},
                      EndPoint{"KilledBeforeTheCommitAndRename", SIGKILL, Phase::Catalogue, "33 di 33"},
                      EndPoint{"TerminatedBackupCopied", SIGTERM, Phase::Backup, "100%"},
                      EndPoint{"TerminatedReadingHalfway", SIGTERM, Phase::ReadingAccessArchive, "5 di 10"},
                      EndPoint{"TerminatedAllRead", SIGTERM, Phase::ReadingAccessArchive, "10 di 10"},
                      EndPoint{"TerminatedBeforeTheCommitAndRename", SIGTERM, Phase::Catalogue, "33 di 33"}),
    CaseName());

// The signal, sent by the run to itself just before or just after the rename of the converted
// archive over the Access file, and what the archive's path then holds.
struct RenamePoint {
    std::string name;
    int signal;
    std::string moment;  // "before" or "after"
    bool converted;
};

class AccessArchiveRenameKillTest : public ::testing::TestWithParam<RenamePoint> {};

TEST_P(AccessArchiveRenameKillTest, LeavesTheAccessFileOrTheConvertedArchiveAndTheNextRunConverts) {
    const RenamePoint& point = GetParam();
    TemporaryFolder folder;
    const Kparchive kparchive(folder);
    const std::string here = std::filesystem::weakly_canonical(folder.Path()).string();
    const std::string archive = here + "/dati.mdb";
    WriteFile(archive, Original());
    std::vector<std::string> environment = kparchive.Environment();
    environment.push_back(std::string("LD_PRELOAD=") + FILE_SYSTEM_SHIM);
    environment.push_back("KP_SHIM_FOLDER=" + here);
    environment.push_back("KP_SHIM_RAISE=" + std::to_string(point.signal) + ":" + point.moment + ":dati.mdb");

    ChildProcess run(kparchive.Arguments({"convert", archive}), environment);
    run.CloseInput();
    const ChildOutcome ended = run.Wait();
    EXPECT_FALSE(ended.exited) << ended.status << ": " << ended.err;
    EXPECT_EQ(ended.status, point.signal);

    EXPECT_EQ(ReadFile(archive + ".bak"), Original());
    if (point.converted) {
        EXPECT_TRUE(IsConverted(archive));
        const ChildOutcome verified = kparchive.Run({"verify", archive});
        EXPECT_EQ(verified.status, 0) << verified.err;
        EXPECT_NE(verified.out.find("Differenze trovate: 0\n"), std::string::npos) << verified.out;
    } else {
        EXPECT_EQ(ReadFile(archive), Original());
    }
    // A run killed outright leaves its lock file, released, and, before the rename, the converted
    // archive under its working name; one ended by SIGTERM after its commit ends the run first.
    std::vector<std::string> left{"config", "dati.mdb", "dati.mdb.bak"};
    if (point.signal == SIGKILL) left.push_back("dati.mdb.lock");
    if (point.signal == SIGKILL && !point.converted) left.push_back("dati.mdb.conversione");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(FileNames(here), left);

    // The next run converts what is still the Access file, removing what the killed run left, and
    // finds converted what is converted already.
    const ChildOutcome again = kparchive.Run({"convert", archive});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(IsConverted(archive));
    EXPECT_EQ(ReadFile(archive + ".bak"), Original());
    std::vector<std::string> names;
    for (const std::string& name : FileNames(here))
        if (name.rfind("dati.mdb.bak.", 0) != 0) names.push_back(name);
    const std::vector<std::string> converted{"config", "dati.mdb", "dati.mdb.bak"};
    EXPECT_EQ(names, point.converted ? left : converted);
}

INSTANTIATE_TEST_SUITE_P(
    Points, AccessArchiveRenameKillTest,
    ::testing::Values(RenamePoint{"KilledJustBeforeTheRename", SIGKILL, "before", false},
                      RenamePoint{"KilledJustAfterTheRename", SIGKILL, "after", true},
                      RenamePoint{"TerminatedJustBeforeTheRename", SIGTERM, "before", true},
                      RenamePoint{"TerminatedJustAfterTheRename", SIGTERM, "after", true}),
    CaseName());

}  // namespace
}  // namespace kp::test
