// The real kparchive restore: backups it puts back, backups it refuses, archives it finds in use,
// and restores killed with SIGKILL at points spread over the run, each point found by the progress
// line the run prints as it gets there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "conversion/RunLock.h"
#include "tests/proof/ProofSupport.h"
#include "tests/support/CaseName.h"
#include "tests/support/ExpectedTexts.h"
#include "tests/support/Files.h"
#include "tests/support/InterruptedTransaction.h"

namespace kp::test {
namespace {

namespace fs = std::filesystem;
using test::PrintTo;

// The names in the folder that begin with the archive's name and a dated suffix.
std::vector<std::string> DatedNames(const TemporaryFolder& folder, const std::string& name) {
    std::vector<std::string> dated;
    for (const std::string& entry : FileNames(folder.Path().string())) {
        if (entry.rfind(name + ".2", 0) == 0) dated.push_back(entry);
    }
    return dated;
}

// A converted archive with its backup, in a folder of the test's own.
class RestoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MakeSampleArchive(archive, 3, 40);
        const ChildOutcome converted = kparchive.Run({"convert", archive});
        ASSERT_EQ(converted.status, 0) << converted.err;
        // The backup that restore takes when given none is the one the success message names.
        ASSERT_NE(converted.out.find("è stata creata in " + backup + "\n"), std::string::npos)
            << converted.out;
        convertedBytes = ReadFile(archive);
        backupBytes = ReadFile(backup);
        ASSERT_NE(convertedBytes, backupBytes);
    }

    TemporaryFolder folder;
    Kparchive kparchive{folder};
    std::string archive = folder.File("dati.mdb");
    std::string backup = archive + ".bak";
    std::string convertedBytes, backupBytes;
};

TEST_F(RestoreTest, PutsTheBackupInPlaceAndKeepsTheArchiveUnderItsDatedName) {
    const ChildOutcome run = kparchive.Run({"restore", archive});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> dated = DatedNames(folder, "dati.mdb");
    ASSERT_EQ(dated.size(), 1u);
    EXPECT_EQ(run.out, "Archivio ripristinato: \"" + archive + "\" contiene ora la copia di backup \"" +
                           backup + "\".\nL'archivio che c'era prima è stato spostato in \"" +
                           folder.File(dated[0]) + "\".\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(archive), backupBytes);
    EXPECT_EQ(ReadFile(backup), backupBytes);
    EXPECT_EQ(ReadFile(folder.File(dated[0])), convertedBytes);
    EXPECT_EQ(FileNames(folder.Path().string()),
              (std::vector<std::string>{"config", "dati.mdb", dated[0], "dati.mdb.bak"}));
    EXPECT_EQ(ReopenAndCheck(archive), "ok");
}

TEST_F(RestoreTest, TakesABackupFromAnotherFolderAndAnArchiveThatIsNotThere) {
    fs::create_directories(folder.File("chiavetta"));
    const std::string elsewhere = folder.File("chiavetta/copia.mdb");
    fs::rename(backup, elsewhere);
    fs::remove(archive);
    const ChildOutcome run = kparchive.Run({"restore", archive, elsewhere});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Archivio ripristinato: \"" + archive + "\" contiene ora la copia di backup \"" +
                           elsewhere + "\".\nPrima in \"" + archive + "\" non c'era nessun archivio.\n");
    EXPECT_EQ(ReadFile(archive), backupBytes);
    EXPECT_EQ(ReadFile(elsewhere), backupBytes);
}

TEST_F(RestoreTest, RestoresTheFileASymbolicLinkLeadsTo) {
    fs::create_directories(folder.File("dati"));
    const std::string real = folder.File("dati/archivio.mdb");
    fs::rename(archive, real);
    fs::create_symlink(real, archive);
    const ChildOutcome run = kparchive.Run({"restore", archive, backup});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(archive));
    EXPECT_EQ(ReadFile(real), backupBytes);
    const std::vector<std::string> names = FileNames(folder.File("dati"));
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(ReadFile(folder.File("dati/" + names[1])), convertedBytes) << names[1];
}

// Backups that restore refuses: exit status 2, and every file as it was.
struct RefusedBackup {
    const char* name;
    // Puts the backup to refuse at backup, given the good one.
    std::function<void(const std::string& backup, const std::string& good)> make;
    const char* says;  // after the backup's path
};

void CutShort(const std::string& backup, const std::string& good) {
    const std::string bytes = ReadFile(good);
    WriteFile(backup, bytes.substr(0, bytes.size() - 4096));
}

// The header and the schema sound, a page of one table's rows overwritten.
void DamagedRowPage(const std::string& backup, const std::string& good) {
    std::string bytes = ReadFile(good);
    const std::size_t page = 4096;
    for (std::size_t i = bytes.size() / 2 / page * page; i < bytes.size() / 2 / page * page + page; ++i)
        bytes[i] = '\xA5';
    WriteFile(backup, bytes);
}

const RefusedBackup kRefusedBackups[] = {
    {"Missing", [](const std::string& backup, const std::string&) { fs::remove(backup); }, "\" non esiste."},
    {"Empty", [](const std::string& backup, const std::string&) { WriteFile(backup, ""); }, "\" è vuoto."},
    {"Text", [](const std::string& backup, const std::string&) { WriteFile(backup, std::string(8192, 'x')); },
     "\" non è un archivio Karteon Plus oppure è danneggiato."},
    {"CutShort", CutShort, "\" non è un archivio Karteon Plus oppure è danneggiato."},
    {"DamagedRowPage", DamagedRowPage, "\" è danneggiato: "},
    {"InterruptedTransaction",
     [](const std::string& backup, const std::string& good) {
         fs::remove(backup);
         CopyWithInterruptedTransaction(good, backup);
     },
     "\" ha una transazione interrotta"},
};

class RefusedBackupTest : public RestoreTest, public ::testing::WithParamInterface<RefusedBackup> {};

TEST_P(RefusedBackupTest, ChangesNothing) {
    const std::string good = folder.File("buona.mdb");
    fs::rename(backup, good);
    fs::copy_file(good, backup);
    GetParam().make(backup, good);
    const auto before = FolderSnapshot(folder.Path().string());

    const ChildOutcome run = kparchive.Run({"restore", archive});

    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_NE(run.err.find(backup + GetParam().says), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(FolderSnapshot(folder.Path().string()), before);
}

INSTANTIATE_TEST_SUITE_P(Backups, RefusedBackupTest, ::testing::ValuesIn(kRefusedBackups), CaseName());

TEST_F(RestoreTest, RefusesTheArchiveAsItsOwnBackup) {
    const auto before = FolderSnapshot(folder.Path().string());
    const ChildOutcome run = kparchive.Run({"restore", archive, archive});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("sono lo stesso file"), std::string::npos) << run.err;
    EXPECT_EQ(FolderSnapshot(folder.Path().string()), before);
}

// While a conversion or a restore holds the archive, restore and verify say so, whether its
// backup is there yet or not, and change nothing; verify, which writes nothing, makes no lock file
// of its own when none is held.
struct RunUnderWay {
    const char* name;
    const char* command;
    bool held;
    bool backupThere;
    int status;
};

class RunUnderWayTest : public RestoreTest, public ::testing::WithParamInterface<RunUnderWay> {};

TEST_P(RunUnderWayTest, IsSaidAndNothingChanges) {
    if (!GetParam().backupThere) fs::remove(backup);
    std::optional<conversion::RunLock> held;
    if (GetParam().held) held.emplace(archive);
    const auto before = FolderSnapshot(folder.Path().string());

    const ChildOutcome run = kparchive.Run({GetParam().command, archive});

    EXPECT_EQ(run.status, GetParam().status) << run.out << run.err;
    if (GetParam().held) {
        EXPECT_EQ(run.err, Expected().Text("run.in-progress", {{"archive path", archive}}) + "\n");
    }
    EXPECT_EQ(FolderSnapshot(folder.Path().string()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RunUnderWayTest,
    ::testing::Values(RunUnderWay{"RestoreWithTheBackupThere", "restore", true, true, 1},
                      RunUnderWay{"RestoreBeforeTheBackupIsThere", "restore", true, false, 1},
                      RunUnderWay{"VerifyWithTheBackupThere", "verify", true, true, 1},
                      RunUnderWay{"VerifyBeforeTheBackupIsThere", "verify", true, false, 1},
                      RunUnderWay{"VerifyWithNoRun", "verify", false, true, 0}),
    CaseName());

// The wizard run twice leaves the converted archive as the backup, the first backup under its
// dated name: restore puts nothing back, and names the dated backups with their versions, so that
// the right one can be given.
TEST_F(RestoreTest, RestoresNothingFromABackupThatIsItselfConverted) {
    const ChildOutcome again = kparchive.Run({"convert", archive, "--force"});
    ASSERT_EQ(again.status, 0) << again.err;
    const std::vector<std::string> dated = DatedNames(folder, "dati.mdb.bak");
    ASSERT_EQ(dated.size(), 1u);
    ASSERT_EQ(ReadFile(folder.File(dated[0])), backupBytes);
    const auto before = FolderSnapshot(folder.Path().string());

    const ChildOutcome refused = kparchive.Run({"restore", archive});

    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "La copia di backup \"" + backup +
                  "\" è già alla versione 02.00.00: è un archivio convertito, non quello di prima "
                  "della conversione. Nessun ripristino: l'archivio \"" +
                  archive +
                  "\" resta com'era.\nLe copie di backup datate accanto all'archivio, dalla più "
                  "vecchia:\n  \"" +
                  folder.File(dated[0]) +
                  "\": versione da convertire (01.05.xx o 01.09.xx)\nPer ripristinarne una: "
                  "kparchive restore \"" +
                  archive + "\" COPIA\n");
    EXPECT_EQ(FolderSnapshot(folder.Path().string()), before);

    const ChildOutcome restored = kparchive.Run({"restore", archive, folder.File(dated[0])});
    EXPECT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(ReadFile(archive), backupBytes);
}

// On a terminal convert, restore and verify show what they do on one status line, through every
// phase, and end it before their outcome; "@" stands for the archive, "@.bak" for its backup.
struct StatusLine {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> shown;
};

class StatusLineTest : public RestoreTest, public ::testing::WithParamInterface<StatusLine> {};

TEST_P(StatusLineTest, IsShownOnATerminal) {
    const std::string typescript = folder.File("terminale");
    std::string command;
    for (const std::string& variable : kparchive.Environment()) command += variable + " ";
    for (const std::string& argument : kparchive.Arguments(GetParam().arguments))
        command += (argument == "@" ? archive : argument) + " ";
    ChildProcess terminal({"/usr/bin/script", "-qefc", command, typescript});
    terminal.CloseInput();
    const ChildOutcome run = terminal.Wait();
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string shown = ReadFile(typescript);
    std::size_t from = 0;
    for (std::string line : GetParam().shown) {
        for (std::size_t at; (at = line.find('@')) != std::string::npos;) line.replace(at, 1, archive);
        const std::size_t at = shown.find(line, from);
        EXPECT_NE(at, std::string::npos) << line << "\n" << shown;
        if (at != std::string::npos) from = at + line.size();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, StatusLineTest,
    ::testing::Values(StatusLine{"Restore",
                                 {"restore", "@"},
                                 {"\rVerifica della copia di backup \"@.bak\"\x1b[K", "\rCopia: 100%\x1b[K",
                                  "\rCopia scritta su disco\x1b[K\r\n", "Archivio ripristinato: \"@\""}},
                      StatusLine{"Convert",
                                 {"convert", "@", "--force"},
                                 {"\rCopia di backup dell'archivio: ",
                                  "\x1b[K\rAggiornamento delle tabelle dell'archivio: 1 di 3\x1b[K",
                                  "\x1b[K\rAggiornamento delle tabelle di script e query: 1 di ",
                                  "\x1b[K\rInserimento del catalogo degli eventi di script: 1 di 33\x1b[K",
                                  "\rInserimento del catalogo degli eventi di script: 33 di 33\x1b[K\r\n",
                                  "Conversione completata."}},
                      StatusLine{"Verify",
                                 {"verify", "@"},
                                 {"\rTabelle confrontate: 1 di ", "\x1b[K\r\nVerifica dell'archivio \"@\""}}),
    CaseName());

TEST_F(RestoreTest, StopsWhileAnotherProgramIsChangingTheArchive) {
    const auto before = FolderSnapshot(folder.Path().string());
    OtherProgram writer(archive, "scrive");
    ASSERT_TRUE(writer.Started());
    const ChildOutcome run = kparchive.Run({"restore", archive});
    const ChildOutcome writerOutcome = writer.Stop();
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("l'archivio è bloccato da un altro programma"), std::string::npos) << run.err;
    EXPECT_EQ(writerOutcome.status, 0) << writerOutcome.err;
    EXPECT_EQ(FolderSnapshot(folder.Path().string()), before);
}

struct KillPoint {
    std::string name;
    std::string line;  // the progress line, or its beginning, after which the run is killed
};

// One large converted archive and its backup for the whole suite.
struct CrashSuiteFiles {
    LargeSampleArchive archive;  // converted where it is
    std::string converted = archive.pristine;
    std::string backup = converted + ".bak";
};

class RestoreCrashTest : public ::testing::TestWithParam<KillPoint> {
  protected:
    static void SetUpTestSuite() {
        files_ = std::make_unique<CrashSuiteFiles>();
        const ChildOutcome converted = Kparchive(files_->archive.folder).Run({"convert", files_->converted});
        ASSERT_EQ(converted.status, 0) << converted.err;
    }
    static void TearDownTestSuite() { files_.reset(); }

    static inline std::unique_ptr<CrashSuiteFiles> files_;
};

TEST_P(RestoreCrashTest, LeavesThePathWholeAndTheOldArchiveKept) {
    TemporaryFolder folder;
    const Kparchive kparchive(folder);
    const std::string archive = folder.File("dati.mdb"), backup = archive + ".bak";
    fs::copy_file(files_->converted, archive);
    fs::copy_file(files_->backup, backup);

    ChildProcess run(kparchive.Arguments({"restore", archive, "--progress"}), kparchive.Environment());
    run.CloseInput();
    const auto killed =
        KillAtLine(run, [](const std::string& line) { return line.rfind(GetParam().line, 0) == 0; });
    ASSERT_TRUE(killed) << "the run ended without reaching the point: " << run.Wait().err;
    RecordProperty("killed", killed->exited ? "no, it had ended" : "yes");

    // The path holds the old archive or the restored one, whole, and the old one is never lost.
    const bool old = SameBytes(archive, files_->converted);
    EXPECT_TRUE(old || SameBytes(archive, files_->backup));
    RecordProperty("archive_after", old ? "as before" : "restored");
    EXPECT_EQ(ReopenAndCheck(archive), "ok");
    bool kept = old;
    for (const std::string& dated : DatedNames(folder, "dati.mdb"))
        kept = kept || SameBytes(folder.File(dated), files_->converted);
    EXPECT_TRUE(kept);
    EXPECT_TRUE(SameBytes(backup, files_->backup));
    EXPECT_FALSE(fs::exists(archive + "-journal"));

    // Run again, to its end: the backup is in place, and what a killed run left is gone.
    const ChildOutcome again = kparchive.Run({"restore", archive});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(SameBytes(archive, files_->backup));
    for (const std::string& name : FileNames(folder.Path().string())) {
        const bool expected = name == "config" || name == "dati.mdb" || name == "dati.mdb.bak" ||
                              name.rfind("dati.mdb.2", 0) == 0;
        EXPECT_TRUE(expected) << name;
    }
}

// The copy reports after each piece of 64 MiB, when it is complete and when it is on disk; then the
// copying process gives the archive its dated name, renames the copy over it and flushes the
// folder, and is killed with the run wherever it is.
INSTANTIATE_TEST_SUITE_P(Points, RestoreCrashTest,
                         ::testing::Values(KillPoint{"WhileCheckingTheBackup",
                                                     "Verifica della copia di backup"},
                                           KillPoint{"DuringTheCopy", "Copia: 8"},
                                           KillPoint{"CopyCompleteNotYetOnDisk", "Copia: 100%"},
                                           KillPoint{"CopyOnDiskTakingThePlace", "Copia scritta su disco"}),
                         CaseName());

}  // namespace
}  // namespace kp::test
