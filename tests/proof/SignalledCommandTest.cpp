// The real kparchive restore and import ended by SIGTERM, SIGINT, SIGHUP or SIGPIPE (a kill,
// Ctrl+C, a closed terminal, a reader of the output that went away), sent to the program or to it and the
// processes it started, at points of their run, each found by the progress line the run prints as it gets
// there: the command undoes what it began and ends with the signal, and the folder is as it was before the
// command, so that the command then runs again to its end.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>

#include "tests/proof/ProofSupport.h"
#include "tests/support/CaseName.h"
#include "tests/support/Files.h"
#include "tests/support/JetSamples.h"

namespace kp::test {
namespace {

using test::PrintTo;

// The command, with the files it starts from.
enum class Command { Restore, RestoreWhereNoArchiveIs, Import };

struct SignalledRun {
    std::string name;
    Command command;
    int signal;
    std::string line;  // the beginning of the progress line after which the signal is sent
    ChildProcess::Reach reach = ChildProcess::Reach::Program;
};

class SignalledCommandTest : public ::testing::TestWithParam<SignalledRun> {
  protected:
    // The backup to restore is larger than one piece of the copy (64 MiB), so that the copy
    // reports its progress before it ends.
    static void SetUpTestSuite() { large_ = std::make_unique<LargeSampleArchive>(); }
    static void TearDownTestSuite() { large_.reset(); }

    // The command's arguments, with the files it starts from in the folder.
    std::vector<std::string> Prepare() {
        if (GetParam().command == Command::Import) return {"import", JetSample("nwind.mdb"), archive};
        if (GetParam().command == Command::Restore) MakeSampleArchive(archive, 3, 40);
        std::filesystem::copy_file(large_->pristine, archive + ".bak");
        return {"restore", archive};
    }

    static inline std::unique_ptr<LargeSampleArchive> large_;
    TemporaryFolder folder;
    Kparchive kparchive{folder};
    std::string archive = folder.File("dati.mdb");
};

// The run may have gone on to its next line when the signal comes: each point is two lines at least
// before the restore's copy takes the archive's place (the restore's last line before it says that
// the copy is on disk), or the import's archive its name (after the last table's line).
TEST_P(SignalledCommandTest, EndsWithTheSignalAndLeavesTheFolderAsItWas) {
    std::vector<std::string> arguments = Prepare();
    const auto before = FolderSnapshot(folder.Path().string());
    arguments.push_back("--progress");
    ChildProcess run(kparchive.Arguments(arguments), kparchive.Environment());
    run.CloseInput();
    const auto ended = KillAtLine(
        run, [](const std::string& line) { return line.rfind(GetParam().line, 0) == 0; }, GetParam().signal,
        GetParam().reach);
    ASSERT_TRUE(ended) << "the run ended without reaching the point: " << run.Wait().err;

    EXPECT_FALSE(ended->exited) << "exit status " << ended->status << ": " << ended->err;
    EXPECT_EQ(ended->status, GetParam().signal);
    EXPECT_EQ(ended->out, "");
    EXPECT_EQ(FolderSnapshot(folder.Path().string()), before);
    if (GetParam().command == Command::Import && GetParam().signal != SIGPIPE) {
        EXPECT_NE(ended->err.find("\nImportazione di \"" + JetSample("nwind.mdb") +
                                  "\" interrotta; nessun archivio è stato creato.\n"),
                  std::string::npos)
            << ended->err;
    } else if (GetParam().command == Command::Restore) {
        EXPECT_EQ(ReopenAndCheck(archive), "ok");
    }

    arguments.pop_back();
    const ChildOutcome again = kparchive.Run(arguments);
    EXPECT_EQ(again.status, 0) << again.err;
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalledCommandTest,
    ::testing::Values(
        SignalledRun{"RestoreTerminatedDuringTheCopy", Command::Restore, SIGTERM, "Copia: 8"},
        SignalledRun{"RestoreInterruptedDuringTheCopy", Command::Restore, SIGINT, "Copia: 8"},
        SignalledRun{"RestoreHungUpDuringTheCopy", Command::Restore, SIGHUP, "Copia: 8"},
        SignalledRun{"RestoreWhereNoArchiveIsTerminatedDuringTheCopy", Command::RestoreWhereNoArchiveIs,
                     SIGTERM, "Copia: 8"},
        SignalledRun{"RestoreWhereNoArchiveIsHungUpDuringTheCopy", Command::RestoreWhereNoArchiveIs, SIGHUP,
                     "Copia: 8"},
        SignalledRun{"ImportTerminatedInTheFirstTables", Command::Import, SIGTERM,
                     "Importazione: tabella 1 di"},
        SignalledRun{"ImportTerminatedInTheLastTables", Command::Import, SIGTERM,
                     "Importazione: tabella 6 di"},
        SignalledRun{"ImportInterruptedInTheFirstTables", Command::Import, SIGINT,
                     "Importazione: tabella 1 di"},
        SignalledRun{"ImportInterruptedInTheLastTables", Command::Import, SIGINT,
                     "Importazione: tabella 6 di"},
        SignalledRun{"ImportHungUpInTheFirstTables", Command::Import, SIGHUP, "Importazione: tabella 1 di"},
        SignalledRun{"ImportHungUpInTheLastTables", Command::Import, SIGHUP, "Importazione: tabella 6 di"},
        SignalledRun{"RestoreWithItsOutputClosedDuringTheCopy", Command::Restore, SIGPIPE, "Copia: 8"},
        SignalledRun{"ImportWithItsOutputClosedInTheFirstTables", Command::Import, SIGPIPE,
                     "Importazione: tabella 1 di"},
        SignalledRun{"RestoreAndItsCopyInterruptedFromTheTerminal", Command::Restore, SIGINT, "Copia: 8",
                     ChildProcess::Reach::Group},
        SignalledRun{"ImportAndItsChildTerminated", Command::Import, SIGTERM, "Importazione: tabella 1 di",
                     ChildProcess::Reach::Group},
        SignalledRun{"ImportAndItsChildInterruptedFromTheTerminal", Command::Import, SIGINT,
                     "Importazione: tabella 1 di", ChildProcess::Reach::Group},
        SignalledRun{"ImportAndItsChildHungUpByTheTerminal", Command::Import, SIGHUP,
                     "Importazione: tabella 3 di", ChildProcess::Reach::Group}),
    CaseName());

}  // namespace
}  // namespace kp::test
