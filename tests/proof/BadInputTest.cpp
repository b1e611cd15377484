// Files that are not archives, damaged archives, odd paths and odd table names, each through the
// wizard's validation (the selection page, offscreen) and through kparchive convert, which names
// the file it refuses.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <filesystem>
#include <memory>
#include <random>

#include "ado/Connection.h"
#include "ado/SqlNames.h"
#include "archive/ArchiveAccess.h"
#include "selection/cnSelectDB.h"
#include "tests/conversion/ConversionFixture.h"
#include "tests/proof/ProofSupport.h"
#include "tests/support/CaseName.h"
#include "tests/support/ExpectedTexts.h"
#include "tests/support/FifoWatch.h"
#include "tests/support/Files.h"
#include "tests/support/ForeignFiles.h"
#include "tests/support/Unprivileged.h"
#include "tests/wizard/WizardTestSupport.h"
#include "wizard/Wizard.h"

namespace kp::test {
namespace {

using test::PrintTo;

// Tables whose names hold quotes, brackets, semicolons and SQL: if any of them ran as SQL, a
// table or a row would be gone afterwards.
const std::vector<std::string> kOddTableNames{
    "Doc\"umenti",
    "Fatture'Clienti",
    "[Contratti]",
    "Ordini]; DROP TABLE ARCHIVE_INFO; --",
    "x\"); DROP TABLE KP_SYS_ACCOUNTS; --",
    "Preventivi'); DELETE FROM ARCHIVE_INFO; --",
    "Verbali; SELECT 1",
    "Protocollo' OR '1'='1",
};

// What happens to the file: refused by the existence test, refused by the archive component,
// converted, or taken to the conversion's failure path.
enum class Verdict { Missing, Invalid, Converted, FailurePath };

// One case of BadInputTest. The two function fields are plain pointers, so the lambdas of
// kBadInputs convert to them only because they capture nothing; one that captured a variable would
// not compile here.
struct BadInput {
    std::string name;
    // Makes the file in the folder and gives the path to enter.
    std::string (*prepare)(const TemporaryFolder& folder);
    // Fixes what both programs must do. The page refuses Missing and Invalid and takes the other
    // two; kparchive convert ends with 2 for Missing and Invalid, 1 for FailurePath and 0 for
    // Converted.
    Verdict verdict;
    // How kparchive refuses it, "@" standing for the path; empty when it takes it.
    std::string commandRefusal;
    // Further checks of the converted archive.
    void (*check)(const std::string& archive) = nullptr;
};

// A sample archive under the name in the folder (a test's or a case's), its folders made.
template <class Folder>
std::string SampleArchive(const Folder& folder, const std::string& name = "dati.mdb", long rows = 20) {
    // The template asks of Folder only a File(name) that gives a path, so TemporaryFolder and
    // CaseFiles both serve.
    const std::string path = folder.File(name);
    // The name may hold folders of its own, as in LongPath. For a bare name such as dati.mdb the
    // parent is there already and nothing is made.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    MakeSampleArchive(path, 3, rows);
    return path;
}

// The sample archive after one statement of plain SQLite.
std::string SampleArchiveAfter(const TemporaryFolder& folder, const std::string& sql) {
    const std::string path = SampleArchive(folder);
    // The PlainSql is a temporary that ends with this statement, so it is gone before the path is
    // handed on.
    PlainSql(path).Exec(sql);
    return path;
}

// A file of the sample archive's bytes, changed by edit.
template <class Edit>
std::string EditedArchive(const TemporaryFolder& folder, Edit edit) {
    const std::string path = SampleArchive(folder);
    std::string bytes = ReadFile(path);
    // The edit gets all the bytes by reference and may change their number too: TruncatedToHalf
    // shortens them, while the two header and schema cases keep the length.
    edit(bytes);
    WriteFile(path, bytes);
    return path;
}

// The seed is fixed and the standard fixes the sequence of mt19937, so each run gets the same
// bytes and a failure can be repeated. The cast keeps the low eight bits of each number. A shorter
// result is the beginning of a longer one: the 400 bytes of DamagedSchemaPage are the first 400 of
// the RandomBytes case.
std::string RandomBytes(std::size_t size) {
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

// A sound SQLite database with another program's application_id and table. It has the right SQLite
// header, so a check of the header string alone would let it through.
std::string SqliteFileOfAnotherProgram(const TemporaryFolder& folder) {
    const std::string path = folder.File("rubrica.mdb");
    RunPlainSqlite(path,
                   "PRAGMA application_id = 1234; CREATE TABLE CONTATTI (NOME TEXT, TELEFONO TEXT);"
                   "INSERT INTO CONTATTI VALUES ('Rossi', '0123');");
    return path;
}

// Gives each odd name a real table and a row in ARCHIVE_INFO, in one transaction. A table name
// cannot be a bound parameter in SQL, so CREATE TABLE takes it through QuoteName, while the row
// takes it as the value of ?1. The tables have no TS column, which the check after the conversion
// relies on.
std::string WithOddTableNames(const TemporaryFolder& folder) {
    const std::string path = SampleArchive(folder);
    auto connection = ado::Connection::Open(path, ado::Connection::OpenMode::ExistingFile);
    connection->BeginTrans();
    auto list = connection->Prepare("INSERT INTO ARCHIVE_INFO (cod) VALUES (?1)");
    for (const std::string& name : kOddTableNames) {
        connection->Execute(
            "CREATE TABLE " + ado::QuoteName(name) +
                " (KEY TEXT(50) NOT NULL PRIMARY KEY, MODBY TEXT(50), Titolo TEXT(100), Note MEMO)",
            ado::adExecuteNoRecords);
        list->Bind(1, name);
        list->Run();
    }
    connection->CommitTrans();
    return path;
}

// Looks for the damage the names would do if they ran as SQL. The three tables of the sample and
// the eight odd ones must still be listed, 11 rows in all; a DELETE that ran would leave fewer,
// and a dropped ARCHIVE_INFO or KP_SYS_ACCOUNTS could not be counted.
void OddTablesConvertedAndNoNameRan(const std::string& archive) {
    PlainSql sql(archive);
    EXPECT_EQ(sql.Scalar("SELECT count(*) FROM ARCHIVE_INFO"), std::to_string(3 + kOddTableNames.size()));
    EXPECT_EQ(sql.Scalar("SELECT count(*) FROM KP_SYS_ACCOUNTS"), "1");
    for (const std::string& name : kOddTableNames) {
        const std::string table = ado::QuoteText(name);
        // WithOddTableNames made these tables without TS, so finding the column shows that the
        // conversion reached the table itself and not only its row in the list.
        EXPECT_EQ(sql.Scalar("SELECT type FROM pragma_table_info(" + table + ") WHERE name = 'TS'"),
                  "DATETIME")
            << name;
        // A plain client's zero-length text, in each text column of a row of its own.
        std::string accepted;
        for (const std::string column : {"KEY", "MODBY", "Note", "Titolo"}) {
            // For KEY the empty text is the key itself. For the other columns the column's own
            // name becomes the key, so no two rows clash on the primary key and a refusal can only
            // come from the empty text.
            const std::string insert = column == "KEY"
                                           ? "INSERT INTO " + ado::QuoteName(name) + " (\"KEY\") VALUES ('')"
                                           : "INSERT INTO " + ado::QuoteName(name) + " (\"KEY\", " +
                                                 ado::QuoteName(column) + ") VALUES (" +
                                                 ado::QuoteText(column) + ", '')";
            accepted += (accepted.empty() ? "" : " ") + column + "=" + (sql.Accepts(insert) ? "1" : "0");
        }
        // The results are gathered in one string, so a failure shows all four columns together. In
        // a converted table only Titolo takes an empty text; KEY, MODBY and Note refuse it.
        EXPECT_EQ(accepted, "KEY=0 MODBY=0 Note=0 Titolo=1") << name;
    }
}

// The cases, in the order of the fields of BadInput; check is left out where the common checks are
// enough. All Invalid cases share one message on the page, while the command has separate words
// for the empty file. A new case needs a refusal text only if its verdict is Missing or Invalid,
// since the test reads it only then.
const BadInput kBadInputs[] = {
    {"EmptyPath", [](const TemporaryFolder&) { return std::string(); }, Verdict::Missing,
     "Il percorso dell'archivio è vuoto: nessun file ha questo nome."},
    {"Folder",
     [](const TemporaryFolder& folder) {
         // The folder bears the ending of an archive, so its name alone does not give it away. It
         // exists, yet the page must answer as for a missing file.
         std::filesystem::create_directory(folder.File("cartella.mdb"));
         return folder.File("cartella.mdb");
     },
     Verdict::Missing, "\"@\" è una cartella, non un archivio."},
    {"MissingFile", [](const TemporaryFolder& folder) { return folder.File("manca.mdb"); }, Verdict::Missing,
     "Il file \"@\" non esiste."},
    {"PathWithSpacesAccentsQuotesAndSemicolons",
     [](const TemporaryFolder& folder) {
         // The slash splits this into a folder and a file, and both names hold spaces, accents,
         // quotes and a semicolon. SampleArchive makes the folder first.
         return SampleArchive(folder, "Archivi dell'ufficio; \"prova\" àèìòù/dati; 'copia' \"2\" è.mdb");
     },
     Verdict::Converted, ""},
    {"ZeroByteFile",
     [](const TemporaryFolder& folder) {
         // An empty file exists, so its verdict is Invalid and not Missing.
         WriteFile(folder.File("vuoto.mdb"), "");
         return folder.File("vuoto.mdb");
     },
     Verdict::Invalid, "Il file \"@\" è vuoto."},
    {"RandomBytes",
     [](const TemporaryFolder& folder) {
         WriteFile(folder.File("casuale.mdb"), RandomBytes(64 * 1024));
         return folder.File("casuale.mdb");
     },
     Verdict::Invalid, "Il file \"@\" non è un archivio Karteon Plus oppure è danneggiato."},
    {"TextFile",
     [](const TemporaryFolder& folder) {
         WriteFile(folder.File("note.mdb"), std::string(2000, 'x') + "\nNon è un archivio.\n");
         return folder.File("note.mdb");
     },
     Verdict::Invalid, "Il file \"@\" non è un archivio Karteon Plus oppure è danneggiato."},
    {"SqliteFileOfAnotherProgram", SqliteFileOfAnotherProgram, Verdict::Invalid,
     "Il file \"@\" non è un archivio Karteon Plus oppure è danneggiato."},
    {"DamagedHeader",
     [](const TemporaryFolder& folder) {
         // The first 16 bytes of a SQLite file are its format string. The replacement is 16 bytes
         // long as well, so everything after it keeps its place and only the format string is
         // wrong.
         return EditedArchive(folder, [](std::string& bytes) { bytes.replace(0, 16, "Karteon rovinato"); });
     },
     Verdict::Invalid, "Il file \"@\" non è un archivio Karteon Plus oppure è danneggiato."},
    {"DamagedSchemaPage",
     [](const TemporaryFolder& folder) {
         // The SQLite file header takes the first 100 bytes and is left whole. The damage covers
         // bytes 100 to 499, where the first page begins to describe the schema, so the file still
         // looks like SQLite until its schema is read.
         return EditedArchive(folder, [](std::string& bytes) { bytes.replace(100, 400, RandomBytes(400)); });
     },
     Verdict::Invalid, "Il file \"@\" non è un archivio Karteon Plus oppure è danneggiato."},
    {"TruncatedToHalf",
     [](const TemporaryFolder& folder) {
         // The header and the first pages survive, but the file is shorter than the number of
         // pages it was written with.
         return EditedArchive(folder, [](std::string& bytes) { bytes.resize(bytes.size() / 2); });
     },
     Verdict::Invalid, "Il file \"@\" non è un archivio Karteon Plus oppure è danneggiato."},
    {"WithoutArchiveInfo",
     [](const TemporaryFolder& folder) { return SampleArchiveAfter(folder, "DROP TABLE ARCHIVE_INFO"); },
     Verdict::FailurePath, ""},
    {"OddTableNames", WithOddTableNames, Verdict::Converted, "", OddTablesConvertedAndNoNameRan},
    {"NameWithoutTable",
     [](const TemporaryFolder& folder) {
         // The doubled quote is SQL's way to write one quote, so the value stored is ASSENTE');
         // DROP TABLE FATTURE; -- as a single text. No table has that name, and the conversion
         // meets this only once it works through the list, after the page has let the file pass.
         return SampleArchiveAfter(
             folder, "INSERT INTO ARCHIVE_INFO (cod) VALUES ('ASSENTE''); DROP TABLE FATTURE; --')");
     },
     Verdict::FailurePath, ""},
};

// The message with which both the page and kparchive refuse the file; none when they take it.
std::optional<ShownMessage> RefusalOf(Verdict verdict) {
    // A missing file is refused without a title, an invalid one with a title of its own; the test
    // compares the title along with the text and the style.
    if (verdict == Verdict::Missing)
        return ShownMessage{Expected().Text("validation.missing-file"),
                            ExpectedStyle("validation.missing-file"), std::nullopt};
    if (verdict == Verdict::Invalid)
        return ShownMessage{Expected().Text("validation.invalid-archive"),
                            ExpectedStyle("validation.invalid-archive"),
                            Expected().Text("validation.invalid-archive.title")};
    // Converted and FailurePath look the same to the page: the file passes validation, and only
    // the run tells them apart.
    return std::nullopt;
}

// What the selection page did with the path: whether it let the wizard move on, what it showed.
struct PageVerdict {
    // True when the wizard reached the step after the page, "finish".
    bool moved;
    std::vector<ShownMessage> shown;
    // Whether the wizard's data holds the "auth" object once the page is done; the tests want it
    // present exactly when the page let the wizard move on.
    bool storedArchive;
};

// Drives a whole wizard instead of calling the page's validation directly. The path goes in
// through the settings, two clicks on the forward button lead from "main" to the page and then out
// of it, and the step reached, the messages and the stored object make up the verdict.
PageVerdict ValidateOnThePage(const std::string& path) {
    RecordingMessageBox messages;
    ScriptedFileDialog dialog;
    auto settings = std::make_shared<MemorySettings>();
    settings->values[{"General", "DBPath"}] = path;
    // The real wizard component around the page: it shows an error that the page lets through.
    Wizard wiz(messages);
    wiz.WizardData().SetObject<Settings>("Reg", settings);
    // The last argument names the step that comes before, so the chain is main, selectdb, finish.
    wiz.AddStep("main", "Benvenuti.");
    wiz.AddStep("selectdb", std::make_unique<cnSelectDB>(messages, dialog), "main");
    wiz.AddStep("finish", "Fine.", "selectdb");
    wiz.Start();
    wiz.show();
    // The first move enters the selection page and the second asks to leave it, which sets off the
    // validation. The buttons are searched anew each time and known by their caption. When the
    // page refuses, the wizard stays on selectdb and the loop simply ends.
    for (int move = 0; move < 2; ++move) {
        for (QPushButton* button : wiz.findChildren<QPushButton*>()) {
            if (test::ShownCaption(button->text()) == QStringLiteral("Avanti >")) button->click();
        }
    }
    // The result is filled while the wizard and the message box still live; the list of messages
    // is copied out of the local box.
    return {wiz.CurrentStep().Name() == "finish", messages.shown, wiz.WizardData().HoldsObject("auth")};
}

// Tests with the real widgets, on no screen, and kparchive.
class RealWidgetsTest : public ::testing::Test {
  protected:
    // Runs once for each suite built on this class, here BadInputTest and OpeningTest. Qt allows
    // one QApplication at a time, so the shared pointer is filled here and emptied in
    // TearDownTestSuite before the next suite fills it again. The platform must be chosen before
    // the application is made, and a value already in the environment is kept.
    static void SetUpTestSuite() {
        // Real widgets, on no screen.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        application_ = std::make_unique<QApplication>(argc_, argv_);
    }
    static void TearDownTestSuite() { application_.reset(); }

    TemporaryFolder folder;
    // Built from folder, so it must stay declared after it: members are initialised in the order
    // of their declaration.
    Kparchive kparchive{folder};

  private:
    // QApplication keeps a reference to argc and the pointer argv for its whole life, so these are
    // static and not locals of SetUpTestSuite. The name is an array because argv needs writable
    // characters, and the list ends with a null pointer as that of main does.
    static inline int argc_ = 1;
    static inline char program_[] = "proof_tests";
    static inline char* argv_[] = {program_, nullptr};
    static inline std::unique_ptr<QApplication> application_;
};

// RealWidgetsTest is a plain fixture, so the parameter is added through WithParamInterface instead
// of TestWithParam.
class BadInputTest : public RealWidgetsTest, public ::testing::WithParamInterface<BadInput> {};

// Takes a snapshot once the input is made, lets the page validate it and wants the folder
// unchanged, then runs convert on the same file. The order matters: convert may change the
// archive, so the page has to come first.
TEST_P(BadInputTest, GetsItsMessageAndTouchesNoOtherFile) {
    const BadInput& input = GetParam();
    const std::string path = input.prepare(folder);
    const auto before = FolderSnapshot(folder.Path().string());

    const PageVerdict page = ValidateOnThePage(path);
    EXPECT_EQ(FolderSnapshot(folder.Path().string()), before);
    const ChildOutcome run = kparchive.Run({"convert", path});
    // Not const, because the Converted branch takes the expected changes out of it before the last
    // comparison.
    auto after = FolderSnapshot(folder.Path().string());

    const std::optional<ShownMessage> refusal = RefusalOf(input.verdict);
    EXPECT_EQ(page.moved, !refusal);
    EXPECT_EQ(page.storedArchive, !refusal);
    if (refusal) {
        // An assertion that ends the test, since the lines below read the first message.
        ASSERT_EQ(page.shown.size(), 1u);
        EXPECT_EQ(page.shown[0].text, refusal->text);
        EXPECT_EQ(page.shown[0].style, refusal->style);
        EXPECT_EQ(page.shown[0].title, refusal->title);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        std::string says = input.commandRefusal;
        // Only the first "@" is replaced, which is enough as no text in the table holds two. The
        // text for the empty path has none and stays as it is.
        if (std::size_t at = says.find('@'); at != std::string::npos) says.replace(at, 1, path);
        EXPECT_EQ(run.err, says + "\n");
    } else {
        EXPECT_TRUE(page.shown.empty());
    }
    if (input.verdict == Verdict::FailurePath) {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        // The failure text with an empty description serves as the beginning that the output must
        // have; rfind with position 0 looks for it there and nowhere else. The output must then be
        // more than one character longer, since one is taken by the newline at its end: this
        // proves that some description was printed without fixing its words.
        const std::string printed = AsShown(Expected().Text("run.failure", {{"error description", ""}}));
        EXPECT_EQ(run.err.rfind(printed, 0), 0u) << run.err;
        EXPECT_GT(run.err.size(), printed.size() + 1) << run.err;
    }
    if (input.verdict == Verdict::Converted) {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, Expected().Text("run.success", {{"archive path", path}}) + "\n");
        EXPECT_EQ(run.err, "");
        // The snapshot is looked up by paths relative to the folder, so the full path is shortened
        // first.
        const std::string archive = std::filesystem::relative(path, folder.Path()).string();
        EXPECT_EQ(after.at(archive + ".bak"), before.at(archive));
        EXPECT_NE(after.at(archive), before.at(archive));
        // The backup is removed and the archive's old content put back in the map, so the
        // comparison at the end covers everything else: a stray temporary file or a change to
        // another file would still show.
        after.erase(archive + ".bak");
        after[archive] = before.at(archive);
        if (input.check) input.check(path);
    }
    // For refused inputs and for the failure path nothing was taken out of the map, so here the
    // archive itself must be unchanged and no backup may be left beside it.
    EXPECT_EQ(after, before);
}

// One test for each of the 14 inputs, each with a temporary folder of its own.
INSTANTIATE_TEST_SUITE_P(Inputs, BadInputTest, ::testing::ValuesIn(kBadInputs), CaseName());

// The files of one case, made afresh for each program that meets them, in a folder of their own.
struct CaseFiles {
    // Owns what a case needs to keep in force while a program runs: the watched pipe, the other
    // program that holds the lock, the folder's missing permission. They last as long as this
    // object, so it must outlive the run and the checks after it. Pointers that the case does not
    // use stay null.
    explicit CaseFiles(const std::string& caseFolder) : folder(caseFolder) {
        std::filesystem::create_directories(folder);
    }
    // The same call as on TemporaryFolder, which lets SampleArchive work with either.
    std::string File(const std::string& name) const { return folder + "/" + name; }

    std::string folder;
    std::size_t pristine = 0;  // a digest of the archive before anything else touched it
    std::unique_ptr<FifoWatch> pipe;
    std::unique_ptr<OtherProgram> otherProgram;
    std::unique_ptr<UnwritableFolder> unwritable;
};

// Adds 1000 to a number column of DOCUMENTI, so an archive that kept the unfinished change has
// another digest than the pristine one.
constexpr const char* kCrashedChange = "UPDATE DOCUMENTI SET Pagine = Pagine + 1000";

// A sample archive as a writer that crashed in the middle of a change leaves it.
std::string WithCrashedWriter(CaseFiles& files) {
    const std::string path = SampleArchive(files, "dati.mdb", 200);
    // The digest has to be taken before the writer crashes: afterwards the file may hold part of
    // the change, and opening it could already undo that.
    files.pristine = DumpDigest(path);
    LeaveCrashedWriter(path, kCrashedChange);
    return path;
}

std::string JournalNamingAnotherFile(CaseFiles& files) {
    const std::string path = WithCrashedWriter(files);
    // The other archive really exists in the same folder, so the snapshot also shows whether
    // anything was done to it. The journal must be there before the name can be added to it.
    AppendSuperJournalName(path + "-journal", SampleArchive(files, "altro.mdb"));
    return path;
}

std::string PipeAsJournal(CaseFiles& files) {
    const std::string path = SampleArchive(files);
    // SQLite looks for a rollback journal under this very name. Opening a pipe for reading can
    // wait forever for a writer, so the watch lets the test check that nobody opened it.
    files.pipe = std::make_unique<FifoWatch>(path + "-journal");
    return path;
}

std::string PipeAtThePath(CaseFiles& files) {
    // Here the pipe is the file to enter, not its journal. It exists, so a test for existence
    // alone would not stop it.
    files.pipe = std::make_unique<FifoWatch>(files.File("dati.mdb"));
    return files.File("dati.mdb");
}

std::string DeviceAtThePath(CaseFiles& files) {
    // The link has an ordinary name, but what it leads to is a device; only a check of the file's
    // kind after following the link tells it from an archive.
    std::filesystem::create_symlink("/dev/null", files.File("dati.mdb"));
    return files.File("dati.mdb");
}

// New pages that only the write-ahead log holds: the file alone is shorter than the archive.
std::string WriteAheadLogWithRows(CaseFiles& files) {
    // The 3000 rows of 100 random bytes add about 300,000 bytes that a copy of the main file alone
    // would lack. BackupHoldsTheRowsOfTheLog counts them afterwards.
    const std::string path = SampleArchive(files);
    LeaveInWriteAheadLog(
        path,
        "CREATE TABLE ALTRO (x BLOB); WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
        "FROM r WHERE i < 3000) INSERT INTO ALTRO SELECT randomblob(100) FROM r;");
    return path;
}

// A relative path that SQLite would read as a URI naming dati.mdb.
std::string NamedLikeAUri(CaseFiles& files) {
    // Two archives lie side by side: dati.mdb, whose digest is kept, and one whose name is
    // literally file:dati.mdb. Reading the name as a URI would convert the first instead of the
    // second.
    files.pristine = DumpDigest(SampleArchive(files, "dati.mdb"));
    SampleArchive(files, "file:dati.mdb");
    // The path is relative on purpose: with a folder in front it would no longer begin with
    // "file:". It works because the test makes the case's folder the working folder.
    return "file:dati.mdb";
}

std::string LongPath(CaseFiles& files) {
    // Each folder name has 200 characters, below the usual limit of 255 for one name, but together
    // with the slashes and dati.mdb they make 611 even before the case's own folder, more than the
    // 512 of SQLite's Unix layer.
    return SampleArchive(files, std::string(200, 'a') + "/" + std::string(200, 'b') + "/" +
                                    std::string(200, 'c') + "/dati.mdb");
}

std::string LockedByAnotherProgram(CaseFiles& files) {
    const std::string path = SampleArchive(files);
    files.otherProgram = std::make_unique<OtherProgram>(path, "esclusivo");
    // Without the other program's lock the archive would open normally and the case would test
    // nothing, so the failure is raised here with its real cause.
    if (!files.otherProgram->Started()) throw std::runtime_error("the other program did not start");
    return path;
}

// Left as the crashed writer made it, the archive cannot be written by the user.
std::string ReadOnlyWithInterruptedChange(CaseFiles& files) {
    const std::string path = WithCrashedWriter(files);
    // Where the programs do not switch to another user, the mode bits are cut down to reading.
    // Where they do, the file is left alone and, unlike in UnreadableJournal, not passed to
    // Unprivileged::Own.
    if (!Unprivileged::Switches())
        std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::group_read |
                                               std::filesystem::perms::others_read);
    return path;
}

std::string UnreadableJournal(CaseFiles& files) {
    const std::string path = WithCrashedWriter(files);
    // The archive is made over to the user and only its journal is closed to everyone, so the
    // refusal comes from the journal. The journal is the one the crashed writer left, hence the
    // order.
    Unprivileged::Own(path);
    std::filesystem::permissions(path + "-journal", std::filesystem::perms::none);
    return path;
}

std::string WritableArchiveInUnwritableFolder(CaseFiles& files) {
    const std::string path = SampleArchive(files);
    Unprivileged::Own(path);
    // Comes last, since the archive could not be made in a folder that is already unwritable. The
    // archive itself can be written, but SQLite has to create a journal beside it before it
    // changes anything.
    files.unwritable = std::make_unique<UnwritableFolder>(files.folder);
    return path;
}

void BackupHoldsTheArchiveBeforeTheCrashedChange(const CaseFiles& files, const std::string& path) {
    // An equal digest means that the interrupted change was undone before the copy was made; a
    // backup of the raw file would hold part of it.
    EXPECT_EQ(DumpDigest(path + ".bak"), files.pristine);
}

void BackupHoldsTheRowsOfTheLog(const CaseFiles&, const std::string& path) {
    // Shows that the backup took in the log's rows. The converted archive must be back in the
    // delete journal mode, with neither a log nor its shared memory file left beside it.
    EXPECT_EQ(PlainSql(path + ".bak").Scalar("SELECT count(*) FROM ALTRO"), "3000");
    EXPECT_EQ(PlainSql(path).Scalar("PRAGMA journal_mode"), "delete");
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
    EXPECT_FALSE(std::filesystem::exists(path + "-shm"));
}

void TheFileTheUriWouldNameIsUntouched(const CaseFiles& files, const std::string&) {
    // Looks at dati.mdb, not at the converted file: an equal digest shows that the name was not
    // read as a URI.
    EXPECT_EQ(DumpDigest(files.File("dati.mdb")), files.pristine);
}

// What one program does with the case: 0, it takes the archive; otherwise the exit status of
// kparchive, or for the page any other number, with the whole text it shows. In the texts
// {archive} stands for the path entered, {journal} for the journal beside the file, {folder} for
// the file's folder.
struct Said {
    // The constructor lets the cases write {2, text} and leave out the style. Only the page's
    // checks read the style, and kPageSaysMissing is the one value that sets another than
    // Critical.
    Said(int statusSaid, std::string textSaid, MessageStyle styleSaid = MessageStyle::Critical)
        : status(statusSaid), text(std::move(textSaid)), style(styleSaid) {}
    int status;
    std::string text;
    MessageStyle style;
};

// Kept an aggregate so that the cases can name their fields; designated initialisers must follow
// the order of declaration, and a field left out takes its default. Page, convert and describe
// have an expectation each because the same files can be fine for one and not for another, as in
// WritableArchiveInAnUnwritableFolder.
struct OpeningCase {
    std::string name;
    // Makes the files in the case's folder and gives the path to enter, which may be relative to it.
    std::string (*prepare)(CaseFiles& files);
    Said page;
    Said convert;
    Said describe;
    // The programs run as the user whom permissions bind.
    bool unprivileged = false;
    // Put after the path on the command line of convert alone. With options present the test no
    // longer wants an empty standard output from a run that fails.
    std::vector<std::string> convertOptions = {};
    // Further checks of a converted archive.
    void (*converted)(const CaseFiles& files, const std::string& path) = nullptr;
    // kparchive create of a new archive beside the path, when the case says what it does.
    std::optional<Said> create = std::nullopt;
};

constexpr int kTaken = 0;
// Any number but 0 would do: the page has no exit status, and the test only compares this with
// kTaken.
constexpr int kPageRefuses = 1;

// The empty text is not compared with anything when the archive is taken; the test then wants no
// message on the page, and from the commands an empty error output.
const Said kTakenSilently{kTaken, ""};
const Said kPageSaysMissing{kPageRefuses, "Il file selezionato non esiste o è di lunghezza nulla.",
                            MessageStyle::Plain};
const Said kCommandSaysNotAFile{2, "\"{archive}\" non è un file regolare, non un archivio."};

// These texts are compared whole, after Expanded has filled in the names, so a change of one word
// in a program's message has to be made here too.
constexpr const char* kForeignJournal =
    "Impossibile aprire l'archivio \"{archive}\": il giornale \"{journal}\" accanto all'archivio non è stato "
    "scritto da Karteon Plus: rimanda a un altro file come giornale principale. Nessun file è stato "
    "modificato.";
constexpr const char* kPipeAsJournal =
    "Impossibile aprire l'archivio \"{archive}\": \"{journal}\", accanto all'archivio, non è un file "
    "regolare. "
    "Nessun file è stato modificato.";
constexpr const char* kLocked =
    "Impossibile aprire l'archivio \"{archive}\": l'archivio è bloccato da un altro programma (database is "
    "locked).";
constexpr const char* kReadOnlyWithInterruptedChange =
    "Impossibile aprire l'archivio \"{archive}\": va annullata una modifica interrotta, rimasta nel giornale "
    "\"{journal}\", ma l'archivio è in sola lettura (attempt to write a readonly database).";
constexpr const char* kUnreadableJournal =
    "Impossibile aprire l'archivio \"{archive}\": impossibile aprire il file: accesso negato: mancano i "
    "permessi "
    "necessari (Permission denied) (unable to open database file).";
// This one comes from the conversion itself and not from the opening, so it starts with the
// general failure text. Page and describe take the same archive.
constexpr const char* kUnwritableFolderInTheRun =
    "Si è verificato un errore irreversibile durante la conversione. Nessuna modifica è stata operata "
    "sull'archivio. \n\nMessaggio dell'errore: \nErrore dell'archivio: la cartella \"{folder}\" non è "
    "scrivibile: non vi si può creare il giornale delle modifiche (attempt to write a readonly database).";

// The exit status follows the cause: 2 where the path or the journal is not a regular file or the
// journal refers to another file, 1 where a lock or missing permissions stand in the way. Where
// the journal, the lock or a permission stops the opening, page and commands share one text; for a
// pipe or device at the path they differ.
const OpeningCase kOpeningCases[] = {
    {.name = "JournalNamingAnotherFile",
     .prepare = JournalNamingAnotherFile,
     .page = {kPageRefuses, kForeignJournal},
     .convert = {2, kForeignJournal},
     .describe = {2, kForeignJournal}},
    {.name = "PipeAsJournal",
     .prepare = PipeAsJournal,
     .page = {kPageRefuses, kPipeAsJournal},
     .convert = {2, kPipeAsJournal},
     .describe = {2, kPipeAsJournal}},
    {.name = "PipeAtThePath",
     .prepare = PipeAtThePath,
     .page = kPageSaysMissing,
     .convert = kCommandSaysNotAFile,
     .describe = kCommandSaysNotAFile},
    {.name = "DeviceAtThePath",
     .prepare = DeviceAtThePath,
     .page = kPageSaysMissing,
     .convert = kCommandSaysNotAFile,
     .describe = kCommandSaysNotAFile},
    {.name = "CrashedWritersJournal",
     .prepare = WithCrashedWriter,
     .page = kTakenSilently,
     .convert = kTakenSilently,
     .describe = kTakenSilently,
     .converted = BackupHoldsTheArchiveBeforeTheCrashedChange},
    {.name = "NewPagesOnlyInTheWriteAheadLog",
     .prepare = WriteAheadLogWithRows,
     .page = kTakenSilently,
     .convert = kTakenSilently,
     .describe = kTakenSilently,
     .converted = BackupHoldsTheRowsOfTheLog},
    {.name = "NamedLikeAUri",
     .prepare = NamedLikeAUri,
     .page = kTakenSilently,
     .convert = kTakenSilently,
     .describe = kTakenSilently,
     .converted = TheFileTheUriWouldNameIsUntouched},
    {.name = "PathLongerThanTheEnginesLimit",
     .prepare = LongPath,
     .page = kTakenSilently,
     .convert = kTakenSilently,
     .describe = kTakenSilently,
     .create = kTakenSilently},
    {.name = "LockedByAnotherProgram",
     .prepare = LockedByAnotherProgram,
     .page = {kPageRefuses, kLocked},
     .convert = {1, kLocked},
     .describe = {1, kLocked}},
    {.name = "ReadOnlyWithAnInterruptedChange",
     .prepare = ReadOnlyWithInterruptedChange,
     .page = {kPageRefuses, kReadOnlyWithInterruptedChange},
     .convert = {1, kReadOnlyWithInterruptedChange},
     .describe = {1, kReadOnlyWithInterruptedChange},
     .unprivileged = true},
    {.name = "UnreadableJournal",
     .prepare = UnreadableJournal,
     .page = {kPageRefuses, kUnreadableJournal},
     .convert = {1, kUnreadableJournal},
     .describe = {1, kUnreadableJournal},
     .unprivileged = true},
    {.name = "WritableArchiveInAnUnwritableFolder",
     .prepare = WritableArchiveInUnwritableFolder,
     .page = kTakenSilently,
     .convert = {1, kUnwritableFolderInTheRun},
     .describe = kTakenSilently,
     .unprivileged = true,
     .convertOptions = {"--dry-run"}},
};

// The search goes on behind the inserted value, so a value that holds the placeholder is not
// expanded again and the loop ends. With "{x}-{x}" and the value "a{x}", the first replacement at
// 0 gives "a{x}-{x}"; the search resumes at 4, finds the second at 5 and gives "a{x}-a{x}". The
// placeholder must not be empty, or a match would be found at every step.
std::string Replaced(std::string text, const std::string& placeholder, const std::string& value) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
    return text;
}

// The text with the case's own names in place of the placeholders; run in the case's folder.
std::string Expanded(const std::string& text, const std::string& path) {
    // The archive is named as it was entered, but the journal and the folder by their resolved
    // path: /a/dati.mdb gives /a/dati.mdb-journal and /a. A relative path is completed from the
    // working folder, so that must be set before this is called.
    const std::filesystem::path real = std::filesystem::weakly_canonical(std::filesystem::absolute(path));
    std::string expanded = Replaced(text, "{archive}", path);
    expanded = Replaced(expanded, "{journal}", real.string() + "-journal");
    return Replaced(expanded, "{folder}", real.parent_path().string());
}

class OpeningTest : public RealWidgetsTest, public ::testing::WithParamInterface<OpeningCase> {
  protected:
    // Runs kparchive in the case's folder, as the case's user, whose own the settings are.
    ChildOutcome RunKparchive(const std::vector<std::string>& arguments) const {
        // The settings file goes to the user before the child starts, and the command is wrapped
        // by Unprivileged::Command only for such cases; the environment is the same for both.
        if (GetParam().unprivileged) Unprivileged::Own(kparchive.SettingsFile());
        const std::vector<std::string> command = kparchive.Arguments(arguments);
        ChildProcess child(GetParam().unprivileged ? Unprivileged::Command(command) : command,
                           kparchive.Environment());
        // Closed before waiting, so a child that reads its input meets the end of it instead of
        // waiting for text that never comes.
        child.CloseInput();
        return child.Wait();
    }
};

// Prepares the case's files anew for each program, runs that program on them and compares what it
// says. A refusal must also leave the folder exactly as it was; a taken archive goes through the
// checks of the program that took it.
TEST_P(OpeningTest, SaysWhatHappenedAndChangesNothingWhereItRefuses) {
    const OpeningCase& openingCase = GetParam();
    // The files cannot be shared between programs: convert rewrites the archive, and whoever first
    // opens one with a crashed writer's journal may undo the change and remove the journal.
    for (const char* program : {"page", "convert", "describe", "create"}) {
        const std::string name = program;
        if (name == "create" && !openingCase.create) continue;
        SCOPED_TRACE(name);
        CaseFiles files(folder.File(name));
        const std::string path = openingCase.prepare(files);
        // Set before Expanded and before any program runs, since both the texts and the path of
        // NamedLikeAUri depend on the working folder.
        const WorkingFolder working(files.folder);
        const auto before = FolderSnapshot(files.folder);
        // The last branch reads the optional without a test of its own; the continue above has
        // already skipped create where the case says nothing about it.
        const Said& expected = name == "page"       ? openingCase.page
                               : name == "convert"  ? openingCase.convert
                               : name == "describe" ? openingCase.describe
                                                    : *openingCase.create;
        const std::string text = Expanded(expected.text, path);

        if (name == "page") {
            PageVerdict page;
            {
                // The change of user lasts only for this inner block, so the checks and the
                // snapshot below run as the original user again. The verdict is declared outside
                // it to survive the block.
                std::optional<ActingUnprivileged> acting;
                if (openingCase.unprivileged) acting.emplace();
                page = ValidateOnThePage(path);
            }
            EXPECT_EQ(page.moved, expected.status == kTaken);
            EXPECT_EQ(page.storedArchive, expected.status == kTaken);
            if (expected.status == kTaken) {
                // The streamed part is evaluated only when the expectation fails, that is when
                // there is a first message to show.
                EXPECT_TRUE(page.shown.empty()) << page.shown.front().text;
            } else {
                // Failing here ends the whole test, so the programs that follow are not tried for
                // this case.
                ASSERT_EQ(page.shown.size(), 1u);
                EXPECT_EQ(page.shown[0].text, text);
                EXPECT_EQ(page.shown[0].style, expected.style);
                // No case's message has a title of its own.
                EXPECT_EQ(page.shown[0].title, std::nullopt);
            }
        } else {
            std::vector<std::string> arguments{name, path};
            if (name == "convert") {
                arguments.insert(arguments.end(), openingCase.convertOptions.begin(),
                                 openingCase.convertOptions.end());
            }
            // The new archive lies beside the entered path, so for the long path its own name is
            // beyond the limit too. The entered archive is then not an argument at all.
            const std::string created = std::filesystem::path(path).parent_path() / "nuovo.mdb";
            if (name == "create") arguments = {"create", created, "--schema", "01.09"};
            const ChildOutcome run = RunKparchive(arguments);
            EXPECT_EQ(run.status, expected.status) << run.err;
            if (expected.status != kTaken) {
                EXPECT_EQ(run.err, text + "\n");
                // A dry run prints its report whatever its outcome.
                if (arguments.size() == 2) {
                    EXPECT_EQ(run.out, "");
                }
            } else {
                EXPECT_EQ(run.err, "");
                if (name == "convert") {
                    EXPECT_EQ(run.out,
                              "Conversione completata. Una copia di backup del vecchio database è stata "
                              "creata in " +
                                  path + ".bak\n");
                    EXPECT_EQ(ReopenAndCheck(path), "ok");
                    if (openingCase.converted) openingCase.converted(files, path);
                } else if (name == "describe") {
                    // ARCHIVE_INFO has one row for each of the three tables of the sample,
                    // whichever case made it.
                    EXPECT_NE(run.out.find("tabella \"ARCHIVE_INFO\": righe 3\n"), std::string::npos)
                        << run.out;
                } else {
                    EXPECT_EQ(ReopenAndCheck(created), "ok");
                }
            }
        }
        if (expected.status != kTaken) {
            // Covers journals, logs and other archives as well as the entered file, so neither a
            // rolled back journal nor a leftover temporary file goes unnoticed.
            EXPECT_EQ(FolderSnapshot(files.folder), before);
        }
        // Only the two pipe cases set this. The snapshot cannot show that a pipe was merely
        // opened, so the watch is asked.
        if (files.pipe) {
            EXPECT_FALSE(files.pipe->Opened());
        }
    }
}

// Twelve cases, each one test that runs three programs; the one with the long path runs create as
// a fourth.
INSTANTIATE_TEST_SUITE_P(Cases, OpeningTest, ::testing::ValuesIn(kOpeningCases), CaseName());

}  // namespace
}  // namespace kp::test
