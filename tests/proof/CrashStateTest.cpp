// A power cut at any moment of a real kparchive convert, restore or import: the run's changes to
// the files of its folder are recorded by the preloaded file-system shim, every folder a cut could
// leave is built from the recording (CrashStates), and each is checked as the next user would meet
// it: opened as the product opens an archive (which rolls back what its journal says), and, for a
// bounded number of them, given to the next run. The same recordings with an ordering fault
// planted (the copy's flush removed, the folder's flush removed, the copy renamed before its flush)
// must be caught.
//
// KP_CRASH_SAMPLES (default 200) sets how many states are drawn beyond the systematic ones, and
// KP_CRASH_NEXT_RUNS (default 12, "all" for every distinct state) how many are given to the next run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>

#include "platform/Error.h"
#include "tests/conversion/ConversionFixture.h"
#include "tests/proof/CrashStates.h"
#include "tests/proof/ProofSupport.h"
#include "tests/support/CaseName.h"
#include "tests/support/Files.h"
#include "tests/support/JetSamples.h"

namespace kp::test {
namespace {

using test::PrintTo;

using Kind = RecordedChange::Kind;

std::size_t Setting(const char* name, std::size_t fallback) {
    const char* value = std::getenv(name);
    if (!value || !*value) return fallback;
    return std::string(value) == "all" ? SIZE_MAX : std::stoul(value);
}

// What a state of the folder holds that it must not; empty when it is sound.
using Findings = std::vector<std::string>;

// The archive at the path, opened as the product opens it: whether it is whole, and which content.
struct OpenedArchive {
    std::string problem;  // empty when it opened and its integrity check said ok
    std::size_t digest = 0;
};

OpenedArchive Open(const std::string& path) {
    try {
        const std::string check = ReopenAndCheck(path);
        if (check != "ok") return {"the integrity check says " + check, 0};
        return {"", DumpDigest(path)};
    } catch (const std::exception& error) {
        return {std::string("it does not open: ") + error.what(), 0};
    }
}

bool HasDatedName(const FolderFiles& state, const std::string& name, const std::string& bytes) {
    const std::regex dated(std::regex_replace(name, std::regex(R"(\.)"), R"(\.)") +
                           R"(\.[0-9]{8}-[0-9]{6}(-[0-9]+)?)");
    for (const auto& [file, content] : state) {
        if (std::regex_match(file, dated) && content == bytes) return true;
    }
    return false;
}

// True when the state holds a file of that name with those bytes.
bool Holds(const FolderFiles& state, const std::string& name, const std::string& bytes) {
    const auto file = state.find(name);
    return file != state.end() && file->second == bytes;
}

constexpr const char* kOlderBackup = "copia di una conversione precedente";

// The backups of a conversion: PATH.bak, if there, the archive as it was or the older backup; the
// older backup at PATH.bak or at its dated name.
void CheckBackups(const FolderFiles& state, const std::string& original, Findings& findings) {
    if (state.count("dati.mdb.bak") && !Holds(state, "dati.mdb.bak", original) &&
        !Holds(state, "dati.mdb.bak", kOlderBackup))
        findings.push_back("dati.mdb.bak is neither the archive as it was nor the older backup");
    if (!Holds(state, "dati.mdb.bak", kOlderBackup) && !HasDatedName(state, "dati.mdb.bak", kOlderBackup))
        findings.push_back("the older backup is lost");
}

// The archive of a state, whole, as it was or as the run leaves it, and so once the run has said it
// is done. Returns the digest of its content; 0 when it is not there or does not open.
std::size_t CheckArchive(const FolderFiles& state, const std::string& folder, std::size_t before,
                         std::size_t after, bool afterTheRun, Findings& findings) {
    if (!state.count("dati.mdb")) {
        findings.push_back("the archive is gone");
        return 0;
    }
    const OpenedArchive opened = Open(folder + "/dati.mdb");
    if (!opened.problem.empty())
        findings.push_back("the archive is damaged: " + opened.problem);
    else if (opened.digest != before && opened.digest != after)
        findings.push_back("the archive is neither as it was nor as the run leaves it");
    if (afterTheRun && opened.digest != after)
        findings.push_back("the run said it was done, yet the archive is not as it leaves it");
    return opened.digest;
}

// The next run of the command ends well and leaves no temporary file or journal.
Findings NextRunOf(const Kparchive& kparchive, const std::vector<std::string>& arguments,
                   const std::string& folder) {
    Findings findings;
    const ChildOutcome run = kparchive.Run(arguments);
    if (run.status != 0)
        findings.push_back("ends with status " + std::to_string(run.status) + ": " + run.err);
    for (const auto& entry : ReadFolderFiles(folder)) {
        if (entry.first.find(".tmp-") != std::string::npos ||
            entry.first.find("-journal") != std::string::npos ||
            entry.first.find(".conversione") != std::string::npos)
            findings.push_back(entry.first + " is left");
    }
    return findings;
}

// One command, as the crash states of its run are checked.
class Scenario {
  public:
    virtual ~Scenario() = default;
    // Puts the command's files in the folder; returns its arguments.
    virtual std::vector<std::string> Prepare(const std::string& folder) = 0;
    // Told the folder once the command has run to its end.
    virtual void Ran(const std::string& folder) = 0;
    // What is wrong with a state, written to the folder, opened there; afterTheRun: a cut once
    // the command had ended and said so, when its outcome must be on disk.
    virtual Findings Check(const FolderFiles& state, const std::string& folder, bool afterTheRun) const = 0;
    // What is wrong with the next run of the command from the state in the folder.
    virtual Findings NextRun(const Kparchive& kparchive, const std::string& folder) const = 0;
};

// kparchive convert, with an older backup in place.
class Convert : public Scenario {
  public:
    std::vector<std::string> Prepare(const std::string& folder) override {
        MakeSampleArchive(folder + "/dati.mdb", 3, 20);
        WriteFile(folder + "/dati.mdb.bak", kOlderBackup);
        original_ = ReadFile(folder + "/dati.mdb");
        before_ = DumpDigest(folder + "/dati.mdb");
        return {"convert", folder + "/dati.mdb"};
    }
    void Ran(const std::string& folder) override { after_ = DumpDigest(folder + "/dati.mdb"); }

    // PATH as it was or converted, whole; the backups; a converted archive only with its backup;
    // once the run has said it is done, the converted archive.
    Findings Check(const FolderFiles& state, const std::string& folder, bool afterTheRun) const override {
        Findings findings;
        CheckBackups(state, original_, findings);
        const std::size_t archive = CheckArchive(state, folder, before_, after_, afterTheRun, findings);
        if (archive == after_ && !Holds(state, "dati.mdb.bak", original_))
            findings.push_back("the archive is converted without its backup");
        return findings;
    }

    Findings NextRun(const Kparchive& kparchive, const std::string& folder) const override {
        Findings findings = NextRunOf(kparchive, {"convert", folder + "/dati.mdb"}, folder);
        if (DumpDigest(folder + "/dati.mdb") != after_) findings.push_back("the archive is not converted");
        return findings;
    }

  private:
    std::string original_;
    std::size_t before_ = 0, after_ = 0;
};

// kparchive restore, over an archive in place.
class Restore : public Scenario {
  public:
    std::vector<std::string> Prepare(const std::string& folder) override {
        MakeSampleArchive(folder + "/dati.mdb", 2, 5);
        MakeSampleArchive(folder + "/dati.mdb.bak", 3, 20);
        old_ = ReadFile(folder + "/dati.mdb");
        backup_ = ReadFile(folder + "/dati.mdb.bak");
        oldDigest_ = DumpDigest(folder + "/dati.mdb");
        restored_ = DumpDigest(folder + "/dati.mdb.bak");
        return {"restore", folder + "/dati.mdb"};
    }
    void Ran(const std::string&) override {}

    // PATH the old archive or the restored one, whole; the old archive at PATH or at its dated
    // name; PATH.bak untouched; once the restore has said it is done, PATH restored.
    Findings Check(const FolderFiles& state, const std::string& folder, bool afterTheRun) const override {
        Findings findings;
        if (!Holds(state, "dati.mdb.bak", backup_)) findings.push_back("dati.mdb.bak is changed or gone");
        if (!Holds(state, "dati.mdb", old_) && !HasDatedName(state, "dati.mdb", old_))
            findings.push_back("the old archive is lost");
        CheckArchive(state, folder, oldDigest_, restored_, afterTheRun, findings);
        return findings;
    }

    Findings NextRun(const Kparchive& kparchive, const std::string& folder) const override {
        Findings findings = NextRunOf(kparchive, {"restore", folder + "/dati.mdb"}, folder);
        if (DumpDigest(folder + "/dati.mdb") != restored_) findings.push_back("the archive is not restored");
        return findings;
    }

  private:
    std::string old_, backup_;
    std::size_t oldDigest_ = 0, restored_ = 0;
};

// The whole archive as text but for its accounts, whose password hashes are salted anew by every
// import.
std::string DumpWithoutAccounts(const std::string& path) {
    std::stringstream dump(Dump(path));
    std::string kept;
    bool accounts = false;
    for (std::string line; std::getline(dump, line);) {
        if (line.rfind("  ", 0) != 0) accounts = line.rfind("table KP_SYS_ACCOUNTS ", 0) == 0;
        if (!accounts) kept += line + "\n";
    }
    return kept;
}

// kparchive import of an Access file into a new archive.
class Import : public Scenario {
  public:
    std::vector<std::string> Prepare(const std::string& folder) override {
        return {"import", JetSample("DateTestDatabase.mdb"), folder + "/nuovo.mdb"};
    }
    void Ran(const std::string& folder) override {
        imported_ = DumpDigest(folder + "/nuovo.mdb");
        content_ = DumpWithoutAccounts(folder + "/nuovo.mdb");
    }

    // The archive absent, or whole and complete; once the import has said it is done, there.
    Findings Check(const FolderFiles& state, const std::string& folder, bool afterTheRun) const override {
        Findings findings;
        if (!state.count("nuovo.mdb")) {
            if (afterTheRun) findings.push_back("the import said it was done, yet there is no archive");
            return findings;
        }
        const OpenedArchive opened = Open(folder + "/nuovo.mdb");
        if (!opened.problem.empty()) findings.push_back("the archive is damaged: " + opened.problem);
        if (opened.problem.empty() && opened.digest != imported_)
            findings.push_back("the archive is incomplete");
        return findings;
    }

    // The next import imports, or says truthfully why it does not: the archive, or the file that
    // the cut import left, is there, and named.
    Findings NextRun(const Kparchive& kparchive, const std::string& folder) const override {
        const FolderFiles before = ReadFolderFiles(folder);
        const ChildOutcome run =
            kparchive.Run({"import", JetSample("DateTestDatabase.mdb"), folder + "/nuovo.mdb"});
        for (const char* name : {"nuovo.mdb", "nuovo.mdb.importazione"}) {
            if (!before.count(name)) continue;
            if (run.status == 0 || run.err.find(name) == std::string::npos)
                return {"a run that found " + std::string(name) + " did not name it: " + run.err};
            return {};
        }
        if (run.status != 0) return {"ends with status " + std::to_string(run.status) + ": " + run.err};
        if (DumpWithoutAccounts(folder + "/nuovo.mdb") != content_)
            return {"the archive is not the one imported"};
        return {};
    }

  private:
    std::size_t imported_ = 0;
    std::string content_;
};

// kparchive convert of an Access archive of the product, with an older backup in place: the
// archive is read into a new file of our format beside it, which is converted and renamed over it.
class ConvertAccess : public Scenario {
  public:
    explicit ConvertAccess(const Kparchive& kparchive) : kparchive_(kparchive) {}

    std::vector<std::string> Prepare(const std::string& folder) override {
        // The fixtures' maintenance account.
        kparchive_.UseAccount("manutenzione", "Parola d'ordine 2024");
        original_ = ReadFile(std::string(KP_ACCESS_ARCHIVES) + "/karteon-0109.mdb");
        WriteFile(folder + "/dati.mdb", original_);
        WriteFile(folder + "/dati.mdb.bak", kOlderBackup);
        return {"convert", folder + "/dati.mdb"};
    }
    void Ran(const std::string& folder) override {
        after_ = DumpDigest(folder + "/dati.mdb");
        content_ = DumpWithoutAccounts(folder + "/dati.mdb");
    }

    // PATH the Access file as it was or the converted archive, whole; the backups; a converted
    // archive only with its backup; once the run has said it is done, the converted archive.
    Findings Check(const FolderFiles& state, const std::string& folder, bool afterTheRun) const override {
        Findings findings;
        CheckBackups(state, original_, findings);
        if (!state.count("dati.mdb")) {
            findings.push_back("the archive is gone");
            return findings;
        }
        if (Holds(state, "dati.mdb", original_)) {
            if (afterTheRun) findings.push_back("the run said it was done, yet the Access file is in place");
            return findings;
        }
        const OpenedArchive opened = Open(folder + "/dati.mdb");
        if (!opened.problem.empty()) findings.push_back("the archive is damaged: " + opened.problem);
        if (opened.problem.empty() && opened.digest != after_)
            findings.push_back("the archive is neither the Access file nor converted");
        if (!Holds(state, "dati.mdb.bak", original_))
            findings.push_back("the archive is converted without its backup");
        return findings;
    }

    Findings NextRun(const Kparchive& kparchive, const std::string& folder) const override {
        Findings findings = NextRunOf(kparchive, {"convert", folder + "/dati.mdb"}, folder);
        if (DumpWithoutAccounts(folder + "/dati.mdb") != content_)
            findings.push_back("the archive is not converted");
        return findings;
    }

  private:
    const Kparchive& kparchive_;
    std::string original_, content_;
    std::size_t after_ = 0;
};

std::unique_ptr<Scenario> MakeScenario(const std::string& command, const Kparchive& kparchive) {
    if (command == "convert") return std::make_unique<Convert>();
    if (command == "convert-access") return std::make_unique<ConvertAccess>(kparchive);
    if (command == "restore") return std::make_unique<Restore>();
    return std::make_unique<Import>();
}

// A recorded run: the folder it began from, and its changes.
struct Recorded {
    FolderFiles start;
    std::vector<RecordedChange> changes;
};

class CrashStateTest : public ::testing::Test {
  protected:
    // Runs the command on the folder, the shim recording its changes.
    Recorded Record(Scenario& scenario) {
        std::filesystem::create_directory(here);
        const std::vector<std::string> arguments = scenario.Prepare(here);
        Recorded recorded{ReadFolderFiles(here), {}};
        std::vector<std::string> environment = kparchive.Environment();
        environment.push_back(std::string("LD_PRELOAD=") + FILE_SYSTEM_SHIM);
        environment.push_back("KP_SHIM_FOLDER=" + here);
        environment.push_back("KP_SHIM_LOG=" + log);
        ChildProcess run(kparchive.Arguments(arguments), environment);
        run.CloseInput();
        const ChildOutcome outcome = run.Wait();
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        scenario.Ran(here);
        recorded.changes = ReadRecording(log, here);
        return recorded;
    }

    // Builds every state of the recording and checks each; gives some to the next run. Returns the
    // findings, each with how its state was made.
    Findings Explore(const Scenario& scenario, const Recorded& recorded, bool nextRuns) {
        const CrashStates states(recorded.start, recorded.changes);
        Findings findings;
        const auto note = [&](const std::string& where, const Findings& found) {
            for (const std::string& finding : found)
                if (findings.size() < 20) findings.push_back(where + ": " + finding);
        };
        std::vector<FolderFiles> distinct;
        const auto counts = states.ForEach(Setting("KP_CRASH_SAMPLES", 200), 24,
                                           [&](const FolderFiles& state, const std::string& how, bool after) {
                                               WriteFolderFiles(state, scratch);
                                               note(how, scenario.Check(state, scratch, after));
                                               distinct.push_back(state);
                                           });
        // The next run from states spread over the whole run.
        const std::size_t runs = nextRuns ? std::min(Setting("KP_CRASH_NEXT_RUNS", 12), distinct.size()) : 0;
        for (std::size_t i = 0; i < runs; ++i) {
            const std::size_t at = i * distinct.size() / runs;
            WriteFolderFiles(distinct[at], scratch);
            note("the next run from distinct state " + std::to_string(at),
                 scenario.NextRun(kparchive, scratch));
        }
        std::cout << recorded.changes.size() << " changes recorded; " << counts.built << " states built, "
                  << counts.distinct << " distinct and checked, " << runs << " given to the next run\n";
        RecordProperty("states", std::to_string(counts.distinct));
        return findings;
    }

    void TearDown() override { std::filesystem::remove_all(scratch); }

    // The states are written where a flush costs nothing, on a memory file system where there is one:
    // opening an archive with a journal to roll back flushes it.
    static std::string ScratchFolder() {
        const std::filesystem::path memory = "/dev/shm";
        const auto base =
            std::filesystem::is_directory(memory) ? memory : std::filesystem::temp_directory_path();
        return (base / ("kp-crash-state-" + std::to_string(getpid()))).string();
    }

    TemporaryFolder folder;
    Kparchive kparchive{folder};
    std::string here = std::filesystem::weakly_canonical(folder.File("archivi")).string();
    std::string scratch = ScratchFolder();
    std::string log = folder.File("registrazione.txt");
};

struct CommandCase {
    std::string name;
    std::string command;
};

class EveryCrashStateTest : public CrashStateTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(EveryCrashStateTest, IsSoundAndTheNextRunGoesOn) {
    const auto scenario = MakeScenario(GetParam().command, kparchive);
    const Recorded recorded = Record(*scenario);
    ASSERT_FALSE(recorded.changes.empty()) << "nothing was recorded";
    EXPECT_EQ(Explore(*scenario, recorded, true), Findings{});
}

INSTANTIATE_TEST_SUITE_P(Commands, EveryCrashStateTest,
                         ::testing::Values(CommandCase{"Convert", "convert"},
                                           CommandCase{"ConvertAccess", "convert-access"},
                                           CommandCase{"Restore", "restore"},
                                           CommandCase{"Import", "import"}),
                         CaseName());

// Plants a fault in a recording: the flush of the temporary copy removed, or the flush of the
// folder after the copy's rename removed, or the copy's flush moved after that folder's flush, as
// if the copy were renamed before it was flushed. False when the recording has no such flushes.
enum class Planted { CopyFlushRemoved, FolderFlushRemoved, RenamedBeforeTheFlush };

bool Plant(std::vector<RecordedChange>& changes, Planted fault) {
    const auto ofTheCopy = [&](Kind kind) {
        return std::find_if(changes.begin(), changes.end(), [kind](const RecordedChange& change) {
            return change.kind == kind && change.name.find(".tmp-") != std::string::npos;
        });
    };
    const auto copyFlush = ofTheCopy(Kind::Flush), copyRename = ofTheCopy(Kind::Rename);
    if (copyFlush == changes.end() || copyRename == changes.end()) return false;
    const auto folderFlush = std::find_if(copyRename, changes.end(), [](const RecordedChange& change) {
        return change.kind == Kind::FlushFolder;
    });
    if (folderFlush == changes.end()) return false;
    if (fault == Planted::CopyFlushRemoved) {
        changes.erase(copyFlush);
    } else if (fault == Planted::FolderFlushRemoved) {
        changes.erase(folderFlush);
    } else {
        const RecordedChange flush = *copyFlush;
        changes.insert(folderFlush + 1, flush);
        changes.erase(copyFlush);
    }
    return true;
}

struct PlantedCase {
    std::string name;
    std::string command;
    Planted fault;
};

class PlantedFaultTest : public CrashStateTest, public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(PlantedFaultTest, IsCaught) {
    const auto scenario = MakeScenario(GetParam().command, kparchive);
    Recorded recorded = Record(*scenario);
    ASSERT_TRUE(Plant(recorded.changes, GetParam().fault)) << "the recording has no such flush";
    const Findings findings = Explore(*scenario, recorded, false);
    ASSERT_NE(findings, Findings{});
    std::cout << "first finding: " << findings.front() << "\n";
}

// The convert's folder flush after the copy's rename has a second, the engine's own when it first
// flushes the journal beside the archive, before any page of the archive is written: its removal
// is caught in the restore, where no flush follows.
INSTANTIATE_TEST_SUITE_P(
    Faults, PlantedFaultTest,
    ::testing::Values(
        PlantedCase{"ConvertWithoutTheCopysFlush", "convert", Planted::CopyFlushRemoved},
        PlantedCase{"ConvertRenamingTheCopyBeforeItsFlush", "convert", Planted::RenamedBeforeTheFlush},
        PlantedCase{"RestoreWithoutTheCopysFlush", "restore", Planted::CopyFlushRemoved},
        PlantedCase{"RestoreWithoutTheFolderFlush", "restore", Planted::FolderFlushRemoved},
        PlantedCase{"RestoreRenamingTheCopyBeforeItsFlush", "restore", Planted::RenamedBeforeTheFlush}),
    CaseName());

}  // namespace
}  // namespace kp::test
