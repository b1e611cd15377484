// Files that are not archives, damaged archives, odd paths and odd table names, each through the
// wizard's validation (the selection page, offscreen) and through kparchive convert, which names
// the file it refuses.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QApplication>
#include <filesystem>
#include <memory>
#include <random>

#include "ado/Connection.h"
#include "ado/SqlTokenizer.h"
#include "archive/ArchiveAccess.h"
#include "archive/ArchiveValidationTexts.h"
#include "conversion/ConversionTexts.h"
#include "selection/cnSelectDB.h"
#include "tests/conversion/ConversionFixture.h"
#include "tests/proof/ProofSupport.h"
#include "tests/support/CaseName.h"
#include "tests/support/Files.h"
#include "tests/wizard/WizardTestSupport.h"

namespace kp::test {
namespace {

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

struct BadInput {
    std::string name;
    // Makes the file in the folder and gives the path to enter.
    std::string (*prepare)(const TemporaryFolder& folder);
    Verdict verdict;
    // How kparchive refuses it, "@" standing for the path; empty when it takes it.
    std::string commandRefusal;
    // Further checks of the converted archive.
    void (*check)(const std::string& archive) = nullptr;
};

void PrintTo(const BadInput& input, std::ostream* out) {
    *out << input.name;
}

std::string SampleArchive(const TemporaryFolder& folder, const std::string& name = "dati.mdb") {
    const std::string path = folder.File(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    MakeSampleArchive(path, 3, 20);
    return path;
}

// The sample archive after one statement of plain SQLite.
std::string SampleArchiveAfter(const TemporaryFolder& folder, const std::string& sql) {
    const std::string path = SampleArchive(folder);
    PlainSql(path).Exec(sql);
    return path;
}

// A file of the sample archive's bytes, changed by edit.
template <class Edit>
std::string EditedArchive(const TemporaryFolder& folder, Edit edit) {
    const std::string path = SampleArchive(folder);
    std::string bytes = ReadFile(path);
    edit(bytes);
    WriteFile(path, bytes);
    return path;
}

std::string RandomBytes(std::size_t size) {
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

std::string SqliteFileOfAnotherProgram(const TemporaryFolder& folder) {
    const std::string path = folder.File("rubrica.mdb");
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_exec(db,
                 "PRAGMA application_id = 1234; CREATE TABLE CONTATTI (NOME TEXT, TELEFONO TEXT);"
                 "INSERT INTO CONTATTI VALUES ('Rossi', '0123');",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return path;
}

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

void OddTablesConvertedAndNoNameRan(const std::string& archive) {
    PlainSql sql(archive);
    EXPECT_EQ(sql.Scalar("SELECT count(*) FROM ARCHIVE_INFO"), std::to_string(3 + kOddTableNames.size()));
    EXPECT_EQ(sql.Scalar("SELECT count(*) FROM KP_SYS_ACCOUNTS"), "1");
    for (const std::string& name : kOddTableNames) {
        const std::string table = ado::QuoteText(name);
        EXPECT_EQ(sql.Scalar("SELECT type FROM pragma_table_info(" + table + ") WHERE name = 'TS'"),
                  "DATETIME")
            << name;
        EXPECT_EQ(sql.Scalar("SELECT group_concat(column_name || '=' || allow_zero_length, ' ') FROM "
                             "(SELECT * FROM KP_SYS_COLUMNS WHERE table_name = " +
                             table + " ORDER BY column_name)"),
                  "KEY=0 MODBY=0 Note=0 Titolo=1")
            << name;
    }
}

const BadInput kBadInputs[] = {
    {"EmptyPath", [](const TemporaryFolder&) { return std::string(); }, Verdict::Missing,
     "Il percorso dell'archivio è vuoto: nessun file ha questo nome."},
    {"Folder",
     [](const TemporaryFolder& folder) {
         std::filesystem::create_directory(folder.File("cartella.mdb"));
         return folder.File("cartella.mdb");
     },
     Verdict::Missing, "\"@\" è una cartella, non un archivio."},
    {"MissingFile", [](const TemporaryFolder& folder) { return folder.File("manca.mdb"); }, Verdict::Missing,
     "Il file \"@\" non esiste."},
    {"PathWithSpacesAccentsQuotesAndSemicolons",
     [](const TemporaryFolder& folder) {
         return SampleArchive(folder, "Archivi dell'ufficio; \"prova\" àèìòù/dati; 'copia' \"2\" è.mdb");
     },
     Verdict::Converted, ""},
    {"ZeroByteFile",
     [](const TemporaryFolder& folder) {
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
         return EditedArchive(folder, [](std::string& bytes) { bytes.replace(0, 16, "Karteon rovinato"); });
     },
     Verdict::Invalid, "Il file \"@\" non è un archivio Karteon Plus oppure è danneggiato."},
    {"DamagedSchemaPage",
     [](const TemporaryFolder& folder) {
         return EditedArchive(folder, [](std::string& bytes) { bytes.replace(100, 400, RandomBytes(400)); });
     },
     Verdict::Invalid, "Il file \"@\" non è un archivio Karteon Plus oppure è danneggiato."},
    {"TruncatedToHalf",
     [](const TemporaryFolder& folder) {
         return EditedArchive(folder, [](std::string& bytes) { bytes.resize(bytes.size() / 2); });
     },
     Verdict::Invalid, "Il file \"@\" non è un archivio Karteon Plus oppure è danneggiato."},
    {"WithoutArchiveInfo",
     [](const TemporaryFolder& folder) { return SampleArchiveAfter(folder, "DROP TABLE ARCHIVE_INFO"); },
     Verdict::FailurePath, ""},
    {"OddTableNames", WithOddTableNames, Verdict::Converted, "", OddTablesConvertedAndNoNameRan},
    {"NameWithoutTable",
     [](const TemporaryFolder& folder) {
         return SampleArchiveAfter(
             folder, "INSERT INTO ARCHIVE_INFO (cod) VALUES ('ASSENTE''); DROP TABLE FATTURE; --')");
     },
     Verdict::FailurePath, ""},
};

// The message with which both the page and kparchive refuse the file; none when they take it.
std::optional<ShownMessage> RefusalOf(Verdict verdict) {
    if (verdict == Verdict::Missing)
        return ShownMessage{kMissingFileMessage, MessageStyle::Plain, std::nullopt};
    if (verdict == Verdict::Invalid)
        return ShownMessage{kInvalidArchiveMessage, MessageStyle::Critical, kInvalidArchiveTitle};
    return std::nullopt;
}

// What the selection page did with the path: whether it let the wizard move on, what it showed.
struct PageVerdict {
    bool moved;
    std::vector<ShownMessage> shown;
    bool storedArchive;
};

PageVerdict ValidateOnThePage(const std::string& path) {
    RecordingMessageBox messages;
    ScriptedFileDialog dialog;
    auto settings = std::make_shared<MemorySettings>();
    settings->values[{"General", "DBPath"}] = path;
    auto bag = std::make_shared<WizardData>();
    bag->SetObject<Settings>("Reg", settings);
    cnSelectDB page(messages, dialog);
    page.SetWizardData(bag);
    page.show();
    bool Cancel = false;
    page.RequestChangeStep(kWizardForward, Cancel);
    return {!Cancel, messages.shown, bag->HoldsObject("auth")};
}

class BadInputTest : public ::testing::TestWithParam<BadInput> {
  protected:
    static void SetUpTestSuite() {
        // Real widgets, on no screen.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        application_ = std::make_unique<QApplication>(argc_, argv_);
    }
    static void TearDownTestSuite() { application_.reset(); }

    TemporaryFolder folder;
    Kparchive kparchive{folder};

  private:
    static inline int argc_ = 1;
    static inline char program_[] = "proof_tests";
    static inline char* argv_[] = {program_, nullptr};
    static inline std::unique_ptr<QApplication> application_;
};

TEST_P(BadInputTest, GetsItsMessageAndTouchesNoOtherFile) {
    const BadInput& input = GetParam();
    const std::string path = input.prepare(folder);
    const auto before = FolderSnapshot(folder.Path().string());

    const PageVerdict page = ValidateOnThePage(path);
    EXPECT_EQ(FolderSnapshot(folder.Path().string()), before);
    const ChildOutcome run = kparchive.Run({"convert", path});
    auto after = FolderSnapshot(folder.Path().string());

    const std::optional<ShownMessage> refusal = RefusalOf(input.verdict);
    EXPECT_EQ(page.moved, !refusal);
    EXPECT_EQ(page.storedArchive, !refusal);
    if (refusal) {
        ASSERT_EQ(page.shown.size(), 1u);
        EXPECT_EQ(page.shown[0].text, refusal->text);
        EXPECT_EQ(page.shown[0].style, refusal->style);
        EXPECT_EQ(page.shown[0].title, refusal->title);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        std::string says = input.commandRefusal;
        if (std::size_t at = says.find('@'); at != std::string::npos) says.replace(at, 1, path);
        EXPECT_EQ(run.err, says + "\n");
    } else {
        EXPECT_TRUE(page.shown.empty());
    }
    if (input.verdict == Verdict::FailurePath) {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        const std::string printed = AsPrinted(conversion::FailureMessage(""));
        EXPECT_EQ(run.err.rfind(printed, 0), 0u) << run.err;
        EXPECT_GT(run.err.size(), printed.size() + 1) << run.err;
    }
    if (input.verdict == Verdict::Converted) {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, conversion::SuccessMessage(path) + "\n");
        EXPECT_EQ(run.err, "");
        const std::string archive = std::filesystem::relative(path, folder.Path()).string();
        EXPECT_EQ(after.at(archive + ".bak"), before.at(archive));
        EXPECT_NE(after.at(archive), before.at(archive));
        after.erase(archive + ".bak");
        after[archive] = before.at(archive);
        if (input.check) input.check(path);
    }
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Inputs, BadInputTest, ::testing::ValuesIn(kBadInputs), CaseName());

}  // namespace
}  // namespace kp::test
