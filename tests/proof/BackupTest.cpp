// The real kparchive convert and what it leaves beside the archive: when a signal ends it, when
// the archive's folder is renamed while the backup is copied, and for a file with holes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "tests/proof/ProofSupport.h"
#include "tests/support/CaseName.h"
#include "tests/support/Files.h"

namespace kp::test {
namespace {

using test::PrintTo;

using Phase = ConversionProgress::Phase;

constexpr const char* kOlderBackup = "copia di una conversione precedente";

class BackupTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { suite_ = std::make_unique<LargeSampleArchive>(); }
    static void TearDownTestSuite() { suite_.reset(); }

    // Starts kparchive convert on the archive and reads its progress until the line of the phase
    // with that progress (its first line when empty). Held before its commit, the run is under
    // strace, which stops the backup's child with SIGSTOP as it moves the older backup aside, and
    // writes on standard output that it did: the run then waits for the backup before its commit.
    std::unique_ptr<ChildProcess> StartUntil(const std::string& path, Phase phase,
                                             const std::string& progress, bool heldBeforeTheCommit = false) {
        std::vector<std::string> arguments;
        if (heldBeforeTheCommit) {
            arguments = {ProgramOnPath("strace"),
                         "-f",
                         "-qq",
                         "--seccomp-bpf",
                         "-o",
                         "/dev/stdout",
                         "-e",
                         "trace=renameat2",
                         "-e",
                         "signal=SIGSTOP",
                         "-e",
                         "inject=renameat2:signal=SIGSTOP:when=1"};
        }
        for (const std::string& argument : kparchive.Arguments({"convert", path, "--progress"}))
            arguments.push_back(argument);
        auto run = std::make_unique<ChildProcess>(arguments, kparchive.Environment());
        run->CloseInput();
        std::optional<std::string> line;
        do {
            line = run->NextLine(ChildProcess::Stream::Err);
        } while (line && !IsProgressLine(*line, phase, progress));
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
    // The signal sent while the run waits for its backup just before its commit, however late.
    bool heldBeforeTheCommit = false;
};

// The run and its backup's child, stopped under strace.
struct HeldRun {
    pid_t run;
    pid_t backup;
};

// Reads strace's lines until the one that says the backup's child stopped, which names it; its
// parent is the run. None when strace ended first.
std::optional<HeldRun> StoppedBackup(ChildProcess& strace) {
    for (std::optional<std::string> line; (line = strace.NextLine(ChildProcess::Stream::Out));) {
        if (line->find("--- stopped by SIGSTOP ---") == std::string::npos) continue;
        const pid_t backup = std::stoi(*line);
        std::ifstream status("/proc/" + std::to_string(backup) + "/status");
        for (std::string field; status >> field;) {
            if (field == "PPid:" && status >> field) return HeldRun{std::stoi(field), backup};
        }
        return std::nullopt;
    }
    return std::nullopt;
}

class SignalTest : public BackupTest, public ::testing::WithParamInterface<SignalCase> {};

// The signal is sent once the run has printed the point's line; the run may have gone on to its
// next line. Either way nothing of the run is left but a converted archive with its backup.
TEST_P(SignalTest, EndsTheRunWithTheSignalAndLeavesNoFileOfItsOwn) {
    const std::string archive = folder.File("dati.mdb"), backup = archive + ".bak";
    if (GetParam().heldBeforeTheCommit && TracingForbidden())
        GTEST_SKIP() << "this process may not trace another";
    std::filesystem::copy_file(suite_->pristine, archive);
    WriteFile(backup, kOlderBackup);
    auto run = StartUntil(archive, GetParam().phase, GetParam().progress, GetParam().heldBeforeTheCommit);
    ASSERT_TRUE(run);
    if (GetParam().heldBeforeTheCommit) {
        const std::optional<HeldRun> held = StoppedBackup(*run);
        ASSERT_TRUE(held) << run->Wait().err;
        // The run learns of the signal in its wait; the backup's child ignores it.
        kill(held->run, GetParam().signal);
        kill(held->backup, SIGCONT);
    } else {
        run->Signal(GetParam().signal);
    }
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
        SignalCase{"TerminateDuringTheCatalogue", SIGTERM, Phase::Catalogue, "17 di 33"},
        SignalCase{"InterruptDuringTheBackupCopy", SIGINT, Phase::Backup, ""},
        SignalCase{"InterruptDuringTheArchiveTables", SIGINT, Phase::ArchiveTables, "1 di 40"},
        SignalCase{"InterruptJustBeforeTheCommit", SIGINT, Phase::Catalogue, "33 di 33", true},
        SignalCase{"HangUpDuringTheBackupCopy", SIGHUP, Phase::Backup, ""},
        SignalCase{"HangUpWhenTheCopyIsComplete", SIGHUP, Phase::Backup, "100%"},
        SignalCase{"HangUpDuringTheScriptAndQueryTables", SIGHUP, Phase::ScriptAndQueryTables, ""},
        // The reader of the run's output goes away, as `| head` does.
        SignalCase{"OutputClosedDuringTheBackupCopy", SIGPIPE, Phase::Backup, ""},
        SignalCase{"OutputClosedDuringTheArchiveTables", SIGPIPE, Phase::ArchiveTables, "1 di 40"}),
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
