// Two runs on one archive, from kparchive or from the wizard: whichever takes the archive first
// converts it; the other stops at once with its message and changes nothing.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <set>
#include <thread>

#include "conversion/ConvertArchive.h"
#include "tests/proof/ProofSupport.h"
#include "tests/support/CaseName.h"
#include "tests/support/ExpectedTexts.h"
#include "tests/support/Files.h"
#include "tests/support/TestDoubles.h"

namespace kp::test {
namespace {

using conversion::ConversionOptions;
using conversion::ConversionOutcome;
using conversion::ConvertArchive;
using test::PrintTo;
using Phase = ConversionProgress::Phase;

std::string InUseText(const std::string& path) {
    return Expected().Text("run.in-progress", {{"archive path", path}});
}

std::string SuccessText(const std::string& path) {
    return Expected().Text("run.success", {{"archive path", path}});
}

class ConcurrentRunTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { suite_ = std::make_unique<LargeSampleArchive>(); }
    static void TearDownTestSuite() { suite_.reset(); }
    void SetUp() override { std::filesystem::copy_file(suite_->pristine, archive); }

    // The files that may be in the folder while the first run works: its own and nothing else.
    void ExpectOnlyTheFirstRunsFiles() const {
        for (const std::string& name : FileNames(folder.Path().string())) {
            const bool firstRuns = name == "config" || name == "dati.mdb" || name == "dati.mdb.bak" ||
                                   name == "dati.mdb.lock" || name == "dati.mdb-journal" ||
                                   name == "dati.mdb.bak.tmp-" + std::to_string(firstPid);
            EXPECT_TRUE(firstRuns) << name;
        }
    }

    // After the first run has converted: the archive, its backup of the pristine archive, and
    // nothing else beside them.
    void ExpectConvertedOnce() const {
        EXPECT_NE(DumpDigest(archive), suite_->before);
        EXPECT_TRUE(SameBytes(archive + ".bak", suite_->pristine));
        EXPECT_EQ(FileNames(folder.Path().string()),
                  (std::vector<std::string>{"config", "dati.mdb", "dati.mdb.bak"}));
    }

    static inline std::unique_ptr<LargeSampleArchive> suite_;
    TemporaryFolder folder;
    Kparchive kparchive{folder};
    std::string archive = folder.File("dati.mdb");
    pid_t firstPid = 0;
};

enum class Program { Kparchive, Wizard };

struct SecondRunCase {
    std::string name;
    Program first;
    Phase phase;           // the first run is held at its first progress line of this phase
    std::string progress;  // and this progress, when given
    Program second;
};

class SecondRunTest : public ConcurrentRunTest, public ::testing::WithParamInterface<SecondRunCase> {
  protected:
    bool AtThePoint(Phase phase, const std::string& progress) const {
        return phase == GetParam().phase && (GetParam().progress.empty() || progress == GetParam().progress);
    }

    // The second run, while the first is held: it must stop at once and change nothing.
    void RunTheSecond() {
        const std::set<std::string> before = [&] {
            auto names = FileNames(folder.Path().string());
            return std::set<std::string>(names.begin(), names.end());
        }();
        if (GetParam().second == Program::Kparchive) {
            const ChildOutcome second = kparchive.Run({"convert", archive});
            EXPECT_EQ(second.status, 1);
            EXPECT_EQ(second.out, "");
            EXPECT_EQ(second.err, InUseText(archive) + "\n");
        } else {
            RecordingMessageBox messages;
            auto bag = WizardBag(archive);
            EXPECT_EQ(ConvertArchive(*bag, messages, ConversionOptions{}), ConversionOutcome::ArchiveInUse);
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].text, InUseText(archive));
            EXPECT_EQ(messages.shown[0].style, MessageStyle::Critical);
        }
        EXPECT_EQ(DumpDigest(archive), suite_->before);
        ExpectOnlyTheFirstRunsFiles();
        for (const std::string& name : FileNames(folder.Path().string())) {
            // A name the second run made would be new; the first run's own may come and go.
            EXPECT_TRUE(before.count(name) || name.rfind("dati.mdb", 0) == 0) << name;
        }
    }
};

TEST_P(SecondRunTest, StopsAtOnceWhileTheFirstHoldsTheArchive) {
    if (GetParam().first == Program::Kparchive) {
        ChildProcess first(kparchive.Arguments({"convert", archive, "--progress"}), kparchive.Environment());
        first.CloseInput();
        firstPid = first.Pid();
        std::optional<std::string> line;
        do {
            line = first.NextLine(ChildProcess::Stream::Err);
        } while (line && !IsProgressLine(*line, GetParam().phase, GetParam().progress));
        ASSERT_TRUE(line) << "the first run ended before the point: " << first.Wait().err;
        first.Signal(SIGSTOP);
        RunTheSecond();
        first.Signal(SIGCONT);
        const ChildOutcome outcome = first.Wait();
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, SuccessText(archive) + "\n");
    } else {
        firstPid = getpid();
        std::promise<void> atThePoint, goOn;
        std::atomic<bool> held{false};
        ConversionOptions options;
        options.progress = [&](const ConversionProgress& progress) {
            if (held) return;
            const std::string done =
                progress.phase == Phase::Backup
                    ? std::to_string(progress.done * 100 / progress.total) + "%"
                    : std::to_string(progress.done) + " di " + std::to_string(progress.total);
            if (!AtThePoint(progress.phase, done)) return;
            held = true;
            atThePoint.set_value();
            goOn.get_future().wait();
        };
        RecordingMessageBox messages;
        auto bag = WizardBag(archive);
        ConversionOutcome outcome{};
        std::thread run([&] {
            outcome = ConvertArchive(*bag, messages, options);
            // A run that ended before the point lets the test go on, to say so.
            if (!held) atThePoint.set_value();
        });
        if (atThePoint.get_future().wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
            // The run is held somewhere else: nothing can end it from here, so the test ends.
            std::cerr << "waited 2 minutes for the first run to reach the point or to end\n";
            std::abort();
        }
        if (!held) {
            run.join();
            FAIL() << "the first run ended before the point";
        }
        RunTheSecond();
        goOn.set_value();
        run.join();
        EXPECT_EQ(outcome, ConversionOutcome::Converted);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, SuccessText(archive));
        bag.reset();
    }
    ExpectConvertedOnce();
}

// A kparchive run is held by stopping it once it has printed the point's line: it waits to print
// the next one until that line has been read, so it is held within a step of its point. The
// wizard's run in this process is held exactly at its point.
INSTANTIATE_TEST_SUITE_P(
    Runs, SecondRunTest,
    ::testing::Values(SecondRunCase{"KparchiveThenKparchiveDuringTheBackup", Program::Kparchive,
                                    Phase::Backup, "", Program::Kparchive},
                      SecondRunCase{"KparchiveThenKparchiveDuringTheArchiveTables", Program::Kparchive,
                                    Phase::ArchiveTables, "1 di 40", Program::Kparchive},
                      SecondRunCase{"KparchiveThenKparchiveDuringTheCatalogue", Program::Kparchive,
                                    Phase::Catalogue, "17 di 33", Program::Kparchive},
                      SecondRunCase{"KparchiveThenWizardDuringTheBackup", Program::Kparchive, Phase::Backup,
                                    "", Program::Wizard},
                      SecondRunCase{"KparchiveThenWizardDuringTheArchiveTables", Program::Kparchive,
                                    Phase::ArchiveTables, "1 di 40", Program::Wizard},
                      SecondRunCase{"WizardThenKparchiveDuringTheBackup", Program::Wizard, Phase::Backup, "",
                                    Program::Kparchive},
                      SecondRunCase{"WizardThenKparchiveDuringTheArchiveTables", Program::Wizard,
                                    Phase::ArchiveTables, "20 di 40", Program::Kparchive},
                      SecondRunCase{"WizardThenKparchiveJustBeforeTheCommit", Program::Wizard,
                                    Phase::Catalogue, "33 di 33", Program::Kparchive}),
    CaseName());

TEST_F(ConcurrentRunTest, OfTwoRunsStartedTogetherOneConvertsAndTheOtherStops) {
    ChildProcess one(kparchive.Arguments({"convert", archive}), kparchive.Environment());
    ChildProcess other(kparchive.Arguments({"convert", archive}), kparchive.Environment());
    one.CloseInput();
    other.CloseInput();
    const ChildOutcome first = one.Wait(), second = other.Wait();

    const bool oneConverted = first.status == 0;
    const ChildOutcome& converted = oneConverted ? first : second;
    const ChildOutcome& stopped = oneConverted ? second : first;
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(converted.out, SuccessText(archive) + "\n");
    EXPECT_EQ(stopped.status, 1);
    EXPECT_EQ(stopped.out, "");
    EXPECT_EQ(stopped.err, InUseText(archive) + "\n");
    ExpectConvertedOnce();
}

// Another program holds the archive's write lock, so that the first run, its backup made, waits
// to begin its transaction: the second run, started then, finds it under way. The first run waits
// for the lock a few seconds at most; it is stopped meanwhile, so that the second run may take as
// long as a loaded machine needs.
TEST_F(ConcurrentRunTest, ARunStartedAFractionOfASecondLateStops) {
    ChildProcess writer({ARCHIVE_LOCKER_PROGRAM, archive, "scrive"});
    ASSERT_EQ(writer.NextLine(ChildProcess::Stream::Out), "pronto");
    ChildProcess first(kparchive.Arguments({"convert", archive, "--progress"}), kparchive.Environment());
    first.CloseInput();
    std::optional<std::string> line;
    do {
        line = first.NextLine(ChildProcess::Stream::Err);
    } while (line && *line != ProgressLabel(Phase::Backup) + ": 100%");
    ASSERT_TRUE(line) << first.Wait().err;
    first.Signal(SIGSTOP);

    const ChildOutcome late = kparchive.Run({"convert", archive});
    writer.CloseInput();
    const ChildOutcome written = writer.Wait();
    first.Signal(SIGCONT);
    const ChildOutcome outcome = first.Wait();

    EXPECT_EQ(late.status, 1);
    EXPECT_EQ(late.err, InUseText(archive) + "\n");
    EXPECT_EQ(written.status, 0);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    ExpectConvertedOnce();
}

}  // namespace
}  // namespace kp::test
