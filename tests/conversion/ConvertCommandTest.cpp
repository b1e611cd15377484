/*
 * Runs the kparchive program through the shell, on archives made in the test's own folder, and
 * checks its exit status, its two output streams and the files it leaves behind. A test makes an
 * archive, writes the settings that hold the maintenance account, and then calls Run, which sends
 * both streams to files and reads them back. The outcomes that differ in arguments, password or
 * state of the archive are rows of one table, driven by a single parameterized test. The tests
 * after it look at what a row cannot express: progress lines, unchanged bytes, the number of files
 * and the contents of a created archive.
 */
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>

#include "tests/conversion/ConversionFixture.h"
#include "tests/support/CaseName.h"

namespace kp::test {
namespace {

using test::PrintTo;

// The status is the program's exit code, or -1 when the shell did not exit normally. Both streams
// are kept whole, so a later run cannot alter them.
struct ProgramRun {
    int status;
    std::string out;
    std::string err;
};

// kparchive as an administrator runs it, with a settings file of the test's own.
class ConvertCommandTest : public ConversionTest {
  public:
    // Must come before Run, which only points the program at this folder. It can be called again
    // in the same test, because create_directories accepts folders that exist already;
    // FromTheSettings does so to add the archive path that the first call left out.
    void WriteSettings(const std::string& password, const std::string& archivePath = "") {
        std::filesystem::create_directories(folder.Path() / "config" / "Orvane");
        // The path below "config" has to stay in step with Run, which gives "config" as
        // XDG_CONFIG_HOME.
        WriteSettingsFile(folder.File("config/Orvane/KarteonPlus.conf"),
                          "[General]\nDBPath=" + archivePath + "\n[Maintenance]\nMaintenanceUser=" +
                              std::string(kMaintenanceUser) + "\nMaintenancePassword=" + password + "\n");
    }

    // Each argument is quoted, so a space or a quote in a path reaches the program as part of one
    // argument. The files "out" and "err" are shared by all runs of a test: each run overwrites
    // them, and their text is copied into the result before the next one starts.
    ProgramRun Run(const std::vector<std::string>& arguments) {
        // An assignment in front of the command holds for that command alone, so the environment
        // of the test process stays as it was.
        std::string command =
            "XDG_CONFIG_HOME=" + ShellQuoted(folder.File("config")) + " " + KPARCHIVE_PROGRAM;
        for (const auto& argument : arguments) command += " " + ShellQuoted(argument);
        command += " >" + ShellQuoted(folder.File("out")) + " 2>" + ShellQuoted(folder.File("err"));
        const int status = std::system(command.c_str());
        // system() gives a wait status, not an exit code: on Linux an exit with 2 arrives as 512,
        // and WEXITSTATUS turns it back into 2. The -1 for an abnormal end matches no status that
        // a case expects.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(folder.File("out")),
                ReadFile(folder.File("err"))};
    }
};

// The expected texts are functions because they contain the archive's path, which is known only
// once the test has made the archive. They are plain function pointers, so the lambdas in the
// table cannot capture anything.
struct CommandCase {
    const char* name;
    // Makes what the command works on and gives its arguments.
    std::vector<std::string> (*prepare)(ConvertCommandTest& test, const std::string& archive);
    // Goes into the settings before prepare is called, so a prepare that writes the settings again
    // has the last word.
    const char* password;
    // In the table, 2 goes with a path that is absent or does not lead to an archive, 1 with an
    // archive that was found but could not be converted, and 0 with success, including the case
    // where nothing had to be done.
    int status;
    // What the command prints, the first lines of it: on standard output, or on standard error.
    std::string (*out)(const std::string& archive);
    std::string (*err)(const std::string& archive);
};

// Has the signature of the out and err members, so a case can name it for whichever stream must
// stay silent.
std::string Nothing(const std::string&) {
    return "";
}

class ConvertCommandCaseTest : public ConvertCommandTest,
                               public ::testing::WithParamInterface<CommandCase> {};

// The order matters: prepare comes after the archive and the settings exist, so it can damage the
// one or replace the other, and before the run that is checked.
TEST_P(ConvertCommandCaseTest, PrintsItsOutcomeAndExitsWithItsStatus) {
    const std::string archive = MakeArchive(tools::SampleSchema::V01_09);
    WriteSettings(GetParam().password);
    const auto arguments = GetParam().prepare(*this, archive);

    const ProgramRun run = Run(arguments);

    EXPECT_EQ(run.status, GetParam().status) << run.out << run.err;
    const std::string out = GetParam().out(archive), err = GetParam().err(archive);
    // Only the beginning is compared. substr stops at the end of a shorter text, so output that is
    // cut short gives a readable mismatch instead of an exception.
    EXPECT_EQ(run.out.substr(0, out.size()), out);
    EXPECT_EQ(run.err.substr(0, err.size()), err);
    // A comparison of zero characters succeeds for any output, so an expected silence needs this
    // check of the whole stream.
    if (out.empty()) {
        EXPECT_EQ(run.out, "");
    }
    if (err.empty()) {
        EXPECT_EQ(run.err, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertCommandCaseTest,
    ::testing::Values(
        CommandCase{
            "Converts",
            [](ConvertCommandTest&, const std::string& archive) {
                return std::vector<std::string>{"convert", archive};
            },
            kMaintenancePassword, 0,
            [](const std::string& archive) {
                return "Conversione completata. Una copia di backup del vecchio database è stata creata in " +
                       archive + ".bak\n";
            },
            Nothing},
        CommandCase{
            "MissingFile",
            [](ConvertCommandTest&, const std::string& archive) {
                return std::vector<std::string>{"convert", archive + ".manca"};
            },
            kMaintenancePassword, 2, Nothing,
            [](const std::string& archive) { return "Il file \"" + archive + ".manca\" non esiste.\n"; }},
        CommandCase{"NotAnArchive",
                    [](ConvertCommandTest&, const std::string& archive) {
                        // The file exists and has content, so the refusal comes from what it holds
                        // and not from its absence, although both cases end with 2.
                        WriteFile(archive + ".txt", "cod;descr\nDOC;Documenti\n");
                        return std::vector<std::string>{"convert", archive + ".txt"};
                    },
                    kMaintenancePassword, 2, Nothing,
                    [](const std::string& archive) {
                        return "Il file \"" + archive +
                               ".txt\" non è un archivio Karteon Plus oppure è danneggiato.\n";
                    }},
        CommandCase{
            "NoPath",
            [](ConvertCommandTest&, const std::string&) { return std::vector<std::string>{"convert"}; },
            kMaintenancePassword, 2, Nothing,
            [](const std::string&) {
                // The expected text stops at the opening quote, which leaves the rest of the
                // sentence unchecked.
                return std::string("Manca il percorso dell'archivio, e le impostazioni (\"");
            }},
        CommandCase{
            "FromTheSettings",
            [](ConvertCommandTest& test, const std::string& archive) {
                // Replaces the settings that the test body wrote without an archive path; the
                // arguments then carry no path either.
                test.WriteSettings(kMaintenancePassword, archive);
                return std::vector<std::string>{"convert"};
            },
            kMaintenancePassword, 0,
            [](const std::string& archive) {
                return "Conversione completata. Una copia di backup del vecchio database è stata creata in " +
                       archive + ".bak\n";
            },
            [](const std::string& archive) {
                // The chosen archive is announced on standard error even though the run succeeds,
                // so this case expects text on both streams.
                return "Archivio indicato da DBPath nelle impostazioni: \"" + archive + "\".\n";
            }},
        CommandCase{
            "AlreadyConverted",
            [](ConvertCommandTest& test, const std::string& archive) {
                // This first run does the conversion; the one under test is the second. EXPECT is
                // used because ASSERT returns without a value, which a lambda that returns the
                // arguments cannot do.
                EXPECT_EQ(test.Run({"convert", archive}).status, 0);
                return std::vector<std::string>{"convert", archive};
            },
            kMaintenancePassword, 0,
            [](const std::string& archive) {
                return "L'archivio \"" + archive +
                       "\" è già alla versione 02.00.00: nessuna modifica e nessuna copia di backup.\n";
            },
            Nothing},
        CommandCase{
            "AlreadyConvertedDryRun",
            [](ConvertCommandTest& test, const std::string& archive) {
                EXPECT_EQ(test.Run({"convert", archive}).status, 0);
                return std::vector<std::string>{"convert", "--dry-run", archive};
            },
            kMaintenancePassword, 0,
            [](const std::string& archive) {
                return "L'archivio \"" + archive +
                       "\" è già alla versione 02.00.00: nessuna modifica e nessuna copia di backup.\n";
            },
            Nothing},
        CommandCase{"ConvertedAgainWhenForced",
                    [](ConvertCommandTest& test, const std::string& archive) {
                        EXPECT_EQ(test.Run({"convert", archive}).status, 0);
                        // The option stands after the path here and before it in
                        // AlreadyConvertedDryRun, so both orders are exercised. The expected text
                        // ends before the backup's name, which this case does not check.
                        return std::vector<std::string>{"convert", archive, "--force"};
                    },
                    kMaintenancePassword, 0,
                    [](const std::string&) {
                        return std::string(
                            "Conversione completata. Una copia di backup del vecchio database");
                    },
                    Nothing},
        CommandCase{
            "LoginRefused",
            [](ConvertCommandTest&, const std::string& archive) {
                // The arguments are those of Converts; only the password in the settings differs.
                return std::vector<std::string>{"convert", archive};
            },
            "sbagliata", 1, Nothing,
            [](const std::string&) { return std::string("L'archivio ha rifiutato l'account \"kpmant\""); }},
        CommandCase{"BackupImpossible",
                    [](ConvertCommandTest&, const std::string& archive) {
                        // A folder that holds a file occupies the backup's name: a file cannot be
                        // renamed over it, nor can it be removed as an empty folder.
                        std::filesystem::create_directory(archive + ".bak");
                        WriteFile(archive + ".bak/nota.txt", "occupato");
                        return std::vector<std::string>{"convert", archive};
                    },
                    kMaintenancePassword, 1, Nothing,
                    [](const std::string& archive) {
                        return "Impossibile creare la copia di backup " + archive +
                               ".bak. La conversione è stata interrotta e nessuna modifica è stata operata "
                               "sull'archivio. \n\nMotivo: \n";
                    }},
        CommandCase{"FailurePath",
                    [](ConvertCommandTest&, const std::string& archive) {
                        // The list now names a table that does not exist, so the error appears
                        // while the archive tables are being worked on. The PlainSql object is a
                        // temporary and is gone before the program starts.
                        PlainSql(archive).Exec("INSERT INTO ARCHIVE_INFO (cod) VALUES ('ASSENTE')");
                        return std::vector<std::string>{"convert", archive};
                    },
                    kMaintenancePassword, 1, Nothing,
                    [](const std::string&) {
                        return std::string(
                            "Si è verificato un errore irreversibile durante la conversione. Nessuna "
                            "modifica è stata "
                            "operata sull'archivio. \n\nMessaggio dell'errore: \n");
                    }},
        CommandCase{
            "ArchiveListMissing",
            [](ConvertCommandTest&, const std::string& archive) {
                PlainSql(archive).Exec("DROP TABLE ARCHIVE_INFO");
                return std::vector<std::string>{"convert", archive};
            },
            kMaintenancePassword, 1, Nothing,
            [](const std::string&) {
                return std::string(
                    "Si è verificato un errore irreversibile durante la conversione. Nessuna "
                    "modifica è stata operata sull'archivio. \n\nMessaggio dell'errore: \nErrore "
                    "dell'archivio: manca la tabella \"ARCHIVE_INFO\" (no such table: ARCHIVE_INFO).\n");
            }},
        // The engine undoes the whole transaction when the trigger raises ROLLBACK; the insert's
        // own error is ignored, but no later statement may run as if the transaction were open.
        CommandCase{"DryRunWhoseTransactionTheEngineUndid",
                    [](ConvertCommandTest&, const std::string& archive) {
                        // The trigger fires at the first row of the script catalogue, when the
                        // archive tables have already been dealt with. That is why standard output
                        // reports three updated tables although the run ends with 1.
                        PlainSql(archive).Exec(
                            "CREATE TRIGGER annulla BEFORE INSERT ON SYS_SCRIPT_FUNC "
                            "BEGIN SELECT RAISE(ROLLBACK, 'riga rifiutata'); END");
                        return std::vector<std::string>{"convert", "--dry-run", archive};
                    },
                    kMaintenancePassword, 1,
                    [](const std::string&) { return std::string("Tabelle d'archivio aggiornate: 3\n"); },
                    [](const std::string&) {
                        return std::string(
                            "Si è verificato un errore irreversibile durante la conversione. Nessuna "
                            "modifica è stata operata sull'archivio. \n\nMessaggio dell'errore: \nLa "
                            "transazione è stata annullata dal database dopo un errore");
                    }}),
    CaseName());

// Off a terminal, --progress gives a line as each phase begins and at each tenth of it: a few
// lines a phase, none twice.
TEST_F(ConvertCommandTest, ProgressToAPipeIsALineAtEachTenthOfEachPhase) {
    const std::string archive = MakeArchive(tools::SampleSchema::V01_09, 40, 2);
    WriteSettings(kMaintenancePassword);

    const ProgramRun run = Run({"convert", archive, "--progress"});

    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines;
    std::istringstream err(run.err);
    for (std::string line; std::getline(err, line);) lines.push_back(line);
    std::map<std::string, int> perPhase;
    for (const std::string& line : lines) {
        // Each line is counted in the whole list, so a repeat is found even when other lines stand
        // between the two.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << "shown twice: " << line;
        // The phase is the text before the first ": ", for example "Inserimento del catalogo degli
        // eventi di script" for the last line. A line without that separator would count whole as
        // a phase of its own and upset the total of four.
        ++perPhase[line.substr(0, line.find(": "))];
    }
    EXPECT_EQ(perPhase.size(), 4u) << run.err;
    // Eleven is one line for the beginning of a phase plus ten for its tenths.
    for (const auto& [phase, count] : perPhase) EXPECT_LE(count, 11) << phase << "\n" << run.err;
    // The 33 steps are the 8 rows of SYS_SCRIPT_FUNC and the 25 of SYS_SCRIPT_PARAM.
    EXPECT_EQ(lines.back(), "Inserimento del catalogo degli eventi di script: 33 di 33");
}

TEST_F(ConvertCommandTest, DryRunReportsAndLeavesEveryByte) {
    const std::string archive = MakeArchive(tools::SampleSchema::V01_05);
    WriteSettings(kMaintenancePassword);
    const std::string before = ReadFile(archive);

    const ProgramRun run = Run({"convert", archive, "--dry-run"});

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("Tabelle d'archivio aggiornate: 3\n  CONTRATTI\n  DOCUMENTI\n  FATTURE\n"),
              std::string::npos)
        << run.out;
    // Ignored errors belong to the report on standard output, which is why standard error can be
    // empty above. The text stops at the colon, so the reason given for the error is left open.
    EXPECT_NE(
        run.out.find("Errori ignorati: 2\n  Eliminazione della chiave SYS_SCRIPT_FUNCSYS_SCRIPT_CODE: "),
        std::string::npos)
        << run.out;
    // These rows were inserted and then undone with the transaction: the report counts work that
    // the file does not keep.
    EXPECT_NE(run.out.find("Righe inserite: 8 in SYS_SCRIPT_FUNC, 25 in SYS_SCRIPT_PARAM\n"),
              std::string::npos);
    EXPECT_EQ(ReadFile(archive), before);
    EXPECT_FALSE(std::filesystem::exists(archive + ".bak"));
}

// A second run over a converted archive touches nothing: neither the archive nor its backup.
TEST_F(ConvertCommandTest, AConvertedArchiveIsLeftAsItIs) {
    const std::string archive = MakeArchive(tools::SampleSchema::V01_05);
    WriteSettings(kMaintenancePassword);
    const std::string original = ReadFile(archive);
    ASSERT_EQ(Run({"convert", archive}).status, 0);
    const std::string converted = ReadFile(archive);
    // Counted after the first run, when "out", "err" and the backup exist already; counted
    // earlier, the total would differ without any fault of the second run. The empty braces stand
    // for the end iterator.
    const auto files = std::distance(std::filesystem::directory_iterator(folder.Path()), {});

    const ProgramRun run = Run({"convert", archive});

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(archive), converted);
    // A second backup under the same name would hold the converted bytes, so equality with the
    // original shows that the first one was not replaced.
    EXPECT_EQ(ReadFile(archive + ".bak"), original);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), files);
}

TEST_F(ConvertCommandTest, ACreatedArchiveOfSchema0200IsAlreadyConverted) {
    WriteSettings(kMaintenancePassword);
    const std::string archive = folder.File("nuovo.mdb");
    ASSERT_EQ(Run({"create", archive, "--schema", "02.00"}).status, 0);

    const ProgramRun run = Run({"convert", archive});

    EXPECT_EQ(run.status, 0) << run.err;
    // The whole output is compared here, not just its beginning as in the table of cases.
    EXPECT_EQ(run.out, "L'archivio \"" + archive +
                           "\" è già alla versione 02.00.00: nessuna modifica e nessuna copia di backup.\n");
    EXPECT_FALSE(std::filesystem::exists(archive + ".bak"));
}

TEST_F(ConvertCommandTest, CreateMakesAConvertedArchiveWithoutBackup) {
    WriteSettings(kMaintenancePassword);
    const std::string archive = folder.File("convertito.mdb");

    const ProgramRun run = Run({"create", archive, "--schema", "02.00", "--tables", "2"});

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(std::filesystem::exists(archive + ".bak"));
    PlainSql sql(archive);
    // Asks SQLite itself for the column, apart from the program's own reading of the archive: 1
    // means that FATTURE has TS, 0 that the column or the table is absent.
    EXPECT_EQ(sql.Scalar("SELECT count(*) FROM pragma_table_info('FATTURE') WHERE name = 'TS'"), "1");
    EXPECT_EQ(sql.Scalar("SELECT count(*) FROM SYS_SCRIPT_FUNC"), "8");
    EXPECT_EQ(sql.Scalar("SELECT count(*) FROM SYS_SCRIPT_PARAM"), "25");
}

}  // namespace
}  // namespace kp::test
