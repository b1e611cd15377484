// The real kparchive convert and what it leaves beside the archive: when a signal ends it, when
// the archive's folder is renamed while the backup is copied, and for a file with holes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "tests/proof/ProofSupport.h"
#include "tests/support/CaseName.h"
#include "tests/support/Files.h"

namespace kp::test {
namespace {

using Phase = ConversionProgress::Phase;

constexpr const char* kOlderBackup = "copia di una conversione precedente";

class BackupTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { suite_ = std::make_unique<LargeSampleArchive>(); }
    static void TearDownTestSuite() { suite_.reset(); }

    // Starts kparchive convert on the archive and reads its progress until the line of the phase
    // with that progress (its first line when empty).
    std::unique_ptr<ChildProcess> StartUntil(const std::string& path, Phase phase,
                                             const std::string& progress) {
        auto run = std::make_unique<ChildProcess>(kparchive.Arguments({"convert", path, "--progress"}),
                                                  kparchive.Environment());
        run->CloseInput();
        const std::string label = ProgressLabel(phase) + ": ";
        std::optional<std::string> line;
        do {
            line = run->NextLine(ChildProcess::Stream::Err);
        } while (line && !(line->rfind(label, 0) == 0 &&
                           (progress.empty() || line->substr(label.size()) == progress)));
        EXPECT_TRUE(line) << "the run ended before the point";
        return run;
    }

    static inline std::unique_ptr<LargeSampleArchive> suite_;
    TemporaryFolder folder;
    Kparchive kparchive{folder};
};

struct SignalCase {
    std::string name;
    int signal;
    Phase phase;
    std::string progress;
};

void PrintTo(const SignalCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class SignalTest : public BackupTest, public ::testing::WithParamInterface<SignalCase> {};

// The signal is sent once the run has printed the point's line; the run may have gone on to its
// next line. Either way nothing of the run is left but a converted archive with its backup.
TEST_P(SignalTest, EndsTheRunWithTheSignalAndLeavesNoFileOfItsOwn) {
    const std::string archive = folder.File("dati.mdb"), backup = archive + ".bak";
    std::filesystem::copy_file(suite_->pristine, archive);
    WriteFile(backup, kOlderBackup);
    auto run = StartUntil(archive, GetParam().phase, GetParam().progress);
    ASSERT_TRUE(run);
    run->Signal(GetParam().signal);
    const ChildOutcome ended = run->Wait();

    EXPECT_FALSE(ended.exited) << "exit status " << ended.status << ": " << ended.err;
    EXPECT_EQ(ended.status, GetParam().signal);
    // Every line whole, the last one too, however the signal cut a write short.
    EXPECT_TRUE(ended.err.empty() || ended.err.back() == '\n') << ended.err;
    EXPECT_EQ(ReopenAndCheck(archive), "ok");
    const bool converted = DumpDigest(archive) != suite_->before;
    RecordProperty("archive_after", converted ? "converted" : "as before");
    std::vector<std::string> names, dated;
    for (const std::string& name : FileNames(folder.Path().string()))
        (name.rfind("dati.mdb.bak.", 0) == 0 ? dated : names).push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"config", "dati.mdb", "dati.mdb.bak"}));
    if (converted) {
        EXPECT_TRUE(SameBytes(backup, suite_->pristine));
        ASSERT_EQ(dated.size(), 1u);
        EXPECT_TRUE(ReadFile(folder.File(dated[0])) == kOlderBackup);
    } else {
        EXPECT_TRUE(ReadFile(backup) == kOlderBackup);
        EXPECT_EQ(dated, std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalTest,
    ::testing::Values(
        SignalCase{"TerminateDuringTheBackupCopy", SIGTERM, Phase::Backup, ""},
        SignalCase{"TerminateDuringTheArchiveTables", SIGTERM, Phase::ArchiveTables, "20 di 40"},
        SignalCase{"TerminateDuringTheCatalogue", SIGTERM, Phase::Catalogue, "16 di 33"},
        SignalCase{"InterruptDuringTheBackupCopy", SIGINT, Phase::Backup, ""},
        SignalCase{"InterruptDuringTheArchiveTables", SIGINT, Phase::ArchiveTables, "1 di 40"},
        SignalCase{"InterruptJustBeforeTheCommit", SIGINT, Phase::Catalogue, "33 di 33"},
        SignalCase{"HangUpDuringTheBackupCopy", SIGHUP, Phase::Backup, ""},
        SignalCase{"HangUpWhenTheCopyIsComplete", SIGHUP, Phase::Backup, "100%"},
        SignalCase{"HangUpDuringTheScriptAndQueryTables", SIGHUP, Phase::ScriptAndQueryTables, ""}),
    CaseName());

// The folder is renamed while the run is held in its backup; the copy goes on in the folder, under
// its new name, where the temporary file is removed or becomes the backup.
TEST_F(BackupTest, AFolderRenamedDuringTheCopyKeepsEveryFileOfTheRunInIt) {
    const std::string before = folder.File("Archivi"), after = folder.File("Spostati");
    std::filesystem::create_directory(before);
    std::filesystem::copy_file(suite_->pristine, before + "/dati.mdb");
    WriteFile(before + "/dati.mdb.bak", kOlderBackup);
    auto run = StartUntil(before + "/dati.mdb", Phase::Backup, "");
    ASSERT_TRUE(run);
    run->Signal(SIGSTOP);
    std::filesystem::rename(before, after);
    run->Signal(SIGCONT);
    const ChildOutcome ended = run->Wait();

    EXPECT_TRUE(ended.exited);
    EXPECT_FALSE(std::filesystem::exists(before));
    EXPECT_EQ(ReopenAndCheck(after + "/dati.mdb"), "ok");
    const bool converted = DumpDigest(after + "/dati.mdb") != suite_->before;
    RecordProperty("outcome", std::to_string(ended.status) + (converted ? ", converted" : ", as before"));
    EXPECT_EQ(ended.status, converted ? 0 : 1) << ended.err;
    if (converted) {
        EXPECT_TRUE(SameBytes(after + "/dati.mdb.bak", suite_->pristine));
        const auto names = FileNames(after);
        ASSERT_EQ(names.size(), 3u);
        EXPECT_TRUE(ReadFile(after + "/" + names[2]) == kOlderBackup);
    } else {
        EXPECT_EQ(FileNames(after), (std::vector<std::string>{"dati.mdb", "dati.mdb.bak"}));
        EXPECT_TRUE(ReadFile(after + "/dati.mdb.bak") == kOlderBackup);
        EXPECT_TRUE(SameBytes(after + "/dati.mdb", suite_->pristine));
    }
}

std::uintmax_t AllocatedBytes(const std::string& path) {
    struct stat file {};
    return stat(path.c_str(), &file) == 0 ? static_cast<std::uintmax_t>(file.st_blocks) * 512 : 0;
}

// A gigabyte of hole at the end of the archive, as truncate -s +1G leaves it.
TEST_F(BackupTest, AFileWithHolesGetsABackupWithTheSameHoles) {
    constexpr off_t kHole = off_t{1} << 30;
    const std::string archive = folder.File("dati.mdb"), original = folder.File("originale.mdb");
    MakeSampleArchive(original, 3, 50);
    std::filesystem::copy_file(original, archive);
    for (const std::string& path : {archive, original})
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(std::filesystem::file_size(path)) + kHole), 0);
    const std::uintmax_t size = std::filesystem::file_size(archive), allocated = AllocatedBytes(archive);
    ASSERT_LT(allocated, size / 100);

    const ChildOutcome run = kparchive.Run({"convert", archive});

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(std::filesystem::file_size(archive + ".bak"), size);
    EXPECT_LE(AllocatedBytes(archive + ".bak"), allocated + (1 << 20));
    EXPECT_TRUE(SameBytes(archive + ".bak", original));
}

}  // namespace
}  // namespace kp::test
