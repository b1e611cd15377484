// kparchive verify on real archives converted by kparchive convert, with every change to them made
// by plain SQLite, as another program would make it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "tests/support/CaseName.h"
#include "tests/support/Files.h"
#include "tests/support/InterruptedTransaction.h"
#include "tests/support/PlainSqlite.h"
#include "tests/tools/KparchiveFixture.h"

namespace kp::test {
namespace {

// Rebuilds the table the way plain SQLite changes a table's constraints: a new table from the
// stored definition with one more constraint, the rows copied, the old table dropped and the new
// one renamed.
void RebuildWithConstraint(const std::string& path, const std::string& table, const std::string& constraint) {
    // SQLite keeps the text of each CREATE TABLE statement in sqlite_schema, so the new table
    // starts from the same columns and constraints as the old one.
    std::string sql = PlainSqliteValue(path, "SELECT sql FROM sqlite_schema WHERE name = '" + table + "'");
    const std::string name = "\"" + table + "\"";
    // The first quoted occurrence is the name after CREATE TABLE. The definition must hold the
    // name in double quotes: if it is not found, replace throws std::out_of_range and the test
    // fails before the archive is touched.
    sql.replace(sql.find(name), name.size(), "\"" + table + "_nuova\"");
    // The last parenthesis closes the column list, so the constraint becomes its final entry. A
    // definition with another parenthesis after that list would get it in the wrong place.
    sql.insert(sql.rfind(')'), ", " + constraint);
    RunPlainSqlite(path, "PRAGMA foreign_keys = OFF; BEGIN; " + sql + "; INSERT INTO \"" + table +
                             "_nuova\" SELECT * FROM " + name + "; DROP TABLE " + name + "; ALTER TABLE \"" +
                             table + "_nuova\" RENAME TO " + name + "; COMMIT;");
}

// Common ground of the suites below: Converted prepares the pair of archive and backup, the test
// may alter either side, and Verify then runs the tool while checking that it only reads.
class VerifyTest : public KparchiveTest {
  protected:
    // A sample archive converted by kparchive, with its backup beside it.
    std::string Converted(const std::string& name, const std::vector<std::string>& options) {
        const std::string path = Create(name, options);
        const Outcome converted = Run({"convert", path});
        // A function that returns a value cannot use ASSERT, so a failed conversion is recorded
        // here and the test still goes on with the path.
        EXPECT_EQ(converted.status, 0) << converted.err;
        return path;
    }

    // Runs verify and checks that it wrote neither file nor anything beside them.
    Outcome Verify(const std::vector<std::string>& arguments, const std::vector<std::string>& files) {
        // The bytes and the folder listing are both taken before the run. The bytes reveal a
        // change to a listed file, the listing a file that was created or removed, such as a
        // journal left beside an archive.
        std::vector<std::string> bytes;
        for (const std::string& file : files) bytes.push_back(ReadFile(file));
        const auto entries = Entries();
        Outcome outcome = Run(arguments);
        for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(ReadFile(files[i]), bytes[i]) << files[i];
        EXPECT_EQ(Entries(), entries);
        return outcome;
    }

    // Names of the direct entries of the test's folder, without descending into subfolders.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            names.push_back(entry.path().filename().string());
        // The order of a directory iterator is unspecified, so two listings can be compared only
        // once sorted.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The counts are those the report must print for archives created with 20 rows per table.
struct SchemaCase {
    const char* name;
    const char* schema;
    int tables;
    int rows;
};

// GoogleTest finds this overload through the namespace of the type and prints the case name in
// failure messages instead of the raw bytes of the struct.
void PrintTo(const SchemaCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

// WithParamInterface adds only GetParam. TestWithParam would bring in a second ::testing::Test
// beside the one the fixture already derives from.
class VerifyConvertedTest : public VerifyTest, public ::testing::WithParamInterface<SchemaCase> {};

TEST_P(VerifyConvertedTest, FindsEverythingOfTheBackupAndOnlyTheConversionsChanges) {
    const std::string path = Converted("dati.mdb", {"--schema", GetParam().schema, "--rows", "20"});
    const Outcome outcome = Verify({"verify", path}, {path, path + ".bak"});
    // The exit status is 0 without differences, 1 when some are found and 2 when the comparison is
    // refused.
    EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    EXPECT_EQ(outcome.err, "");
    // The whole report is compared, so a change to its wording or line order breaks this test. The
    // other tests look only for fragments of it.
    EXPECT_EQ(outcome.out,
              "Verifica dell'archivio \"" + path + "\" rispetto alla copia di backup \"" + path +
                  ".bak\".\nTabelle confrontate: " + std::to_string(GetParam().tables) +
                  "\nRighe confrontate: " + std::to_string(GetParam().rows) +
                  "\nDifferenze trovate: 0\nL'archivio contiene tutto ciò che conteneva la copia di "
                  "backup, con le sole modifiche della conversione.\n");
}

// ARCHIVE_INFO, three archive tables of 20 rows, the three script tables and the query tables,
// SYS_QUERY_VOCE with two queries of each archive table and, in 01.09, SYS_QUERY_TAB with one row
// for each of them.
INSTANTIATE_TEST_SUITE_P(Schemas, VerifyConvertedTest,
                         ::testing::Values(SchemaCase{"Schema0105", "01.05", 8, 3 + 60 + 6},
                                           SchemaCase{"Schema0109", "01.09", 9, 3 + 60 + 6 + 6}),
                         CaseName());

TEST_F(VerifyTest, AConversionRunTwiceStillVerifiesAgainstItsSecondBackup) {
    const std::string path = Converted("dati.mdb", {"--schema", "01.09"});
    // The second conversion starts from an archive already converted, so the backup it leaves also
    // holds what the first one added.
    ASSERT_EQ(Run({"convert", path, "--force"}).status, 0);
    const Outcome outcome = Verify({"verify", path}, {path, path + ".bak"});
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    // The 108 rows are the 75 of the 01.09 case above plus the 33 catalogue rows that the first
    // conversion added and that are now in the backup too.
    EXPECT_NE(outcome.out.find("\nRighe confrontate: 108\n"), std::string::npos) << outcome.out;
}

// A converted archive changed afterwards by a plain SQLite client: verify fails and names the change.
struct Tampering {
    const char* name;
    // Runs after the conversion and before verify, so the backup keeps the state from before the
    // change.
    std::function<void(const std::string& path)> change;
    int tables;                     // compared
    std::vector<std::string> says;  // lines of the report
};

void PrintTo(const Tampering& testCase, std::ostream* out) {
    *out << testCase.name;
}

// Only tables present on both sides count as compared: dropping one gives 8, while adding one
// leaves 9. TableDropped makes two differences, the lost table itself and the entry in
// ARCHIVE_INFO that still lists it.
const Tampering kTamperings[] = {
    {"RowChanged",
     [](const std::string& path) {
         // Changed values count per column, so one row with two new values gives 2 differences.
         // The old values are left out of the expected fragments, which stop before them or resume
         // after them.
         RunPlainSqlite(
             path,
             "UPDATE FATTURE SET Pagine = 999, Titolo = 'Titolo cambiato' WHERE KEY = 'FATTURE-0000003'");
     },
     9,
     {"Differenze trovate: 2\n",
      "  tabella \"FATTURE\", riga ('FATTURE-0000003'), colonna \"Titolo\": nella copia '",
      "', nell'archivio 'Titolo cambiato'\n",
      "  tabella \"FATTURE\", riga ('FATTURE-0000003'), colonna \"Pagine\": nella copia "}},
    {"RowDeleted",
     [](const std::string& path) {
         // A missing row counts once, however many columns it has.
         RunPlainSqlite(path, "DELETE FROM DOCUMENTI WHERE KEY = 'DOCUMENTI-0000005'");
     },
     9,
     {"Differenze trovate: 1\n",
      "  tabella \"DOCUMENTI\": riga ('DOCUMENTI-0000005') mancante nell'archivio\n"}},
    {"RowAdded",
     [](const std::string& path) {
         RunPlainSqlite(path,
                        "INSERT INTO SYS_QUERY_VOCE (NOME, descr) VALUES ('FATTURE per importo', 'Nuova')");
     },
     9,
     {"Differenze trovate: 1\n",
      "  tabella \"SYS_QUERY_VOCE\": riga ('FATTURE per importo') in più nell'archivio\n"}},
    {"TableDropped",
     [](const std::string& path) { RunPlainSqlite(path, "DROP TABLE CONTRATTI"); },
     8,
     {"Differenze trovate: 2, di cui 1 modifica della conversione che manca nell'archivio\n",
      "  tabella \"CONTRATTI\": manca nell'archivio\n",
      "  conversione incompleta: la tabella d'archivio \"CONTRATTI\" elencata in ARCHIVE_INFO non esiste\n"}},
    {"ColumnAdded",
     [](const std::string& path) { RunPlainSqlite(path, "ALTER TABLE FATTURE ADD COLUMN Nota INTEGER"); },
     9,
     {"Differenze trovate: 1\n",
      "  tabella \"FATTURE\", colonna \"Nota\": in più nell'archivio (tipo 3 adInteger, dimensione 0, "
      "lunghezza zero "
      "no)\n"}},
    {"KeyAdded",
     [](const std::string& path) {
         // KEY is part of the constraint so that rows sharing a Titolo cannot make the copy into
         // the new table fail. The rebuild must show up as one added key and nothing else,
         // although the table was dropped and created again.
         RebuildWithConstraint(path, "FATTURE", "CONSTRAINT \"TitoloUnico\" UNIQUE (\"KEY\", \"Titolo\")");
     },
     9,
     {"Differenze trovate: 1\n",
      "  tabella \"FATTURE\", chiave \"TitoloUnico\": in più nell'archivio (tipo 3 univoca, colonne "
      "(\"KEY\", "
      "\"Titolo\"))\n"}},
    {"CatalogueRowDeleted",
     [](const std::string& path) {
         // The conversion added this row, so the backup has no counterpart for it. Its absence is
         // therefore reported as an incomplete conversion and not as a missing row, and the
         // closing sentence still says that the backup's content is all there.
         RunPlainSqlite(path, "DELETE FROM SYS_SCRIPT_PARAM WHERE param = 'Cancel'");
     },
     9,
     {"Differenze trovate: 1, di cui 1 modifica della conversione che manca nell'archivio\n",
      "  conversione incompleta: manca il parametro \"Cancel\" dell'evento di script \"Campo_Valida\" in "
      "SYS_SCRIPT_PARAM\n",
      "ma la conversione non vi è stata applicata del tutto.\n"}},
    {"TableAdded",
     [](const std::string& path) { RunPlainSqlite(path, "CREATE TABLE APPUNTI (testo TEXT)"); },
     9,
     {"Differenze trovate: 1\n", "  tabella \"APPUNTI\": in più nell'archivio\n"}},
};

class TamperingTest : public VerifyTest, public ::testing::WithParamInterface<Tampering> {};

TEST_P(TamperingTest, FailsAndNamesTheDifference) {
    const std::string path = Converted("dati.mdb", {"--schema", "01.09", "--rows", "20"});
    GetParam().change(path);
    const Outcome outcome = Verify({"verify", path}, {path, path + ".bak"});
    EXPECT_EQ(outcome.status, 1) << outcome.out << outcome.err;
    // The line breaks on both sides make the number match as a whole, so that 9 is not found
    // inside 90.
    EXPECT_NE(outcome.out.find("\nTabelle confrontate: " + std::to_string(GetParam().tables) + "\n"),
              std::string::npos)
        << outcome.out;
    // Each entry is searched for on its own: it may be part of a line, and the order of the
    // entries is not checked.
    for (const std::string& line : GetParam().says) {
        EXPECT_NE(outcome.out.find(line), std::string::npos) << line << "\n" << outcome.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, TamperingTest, ::testing::ValuesIn(kTamperings), CaseName());

TEST_F(VerifyTest, AnArchiveAgainstTheBackupOfAnotherFails) {
    const std::string path = Converted("dati.mdb", {"--schema", "01.09", "--rows", "20"});
    // The same schema and row count give both archives the same tables and keys. The different row
    // size makes the contents differ.
    const std::string other =
        Converted("altro.mdb", {"--schema", "01.09", "--rows", "20", "--row-bytes", "400"});
    // The third argument names the backup to use in place of the one beside the archive.
    const Outcome outcome = Verify({"verify", path, other + ".bak"}, {path, other + ".bak"});
    EXPECT_EQ(outcome.status, 1) << outcome.out;
    // Every row of the three archive tables has another memo text; the first 40 differences are listed.
    const std::size_t count = outcome.out.find("\nDifferenze trovate: ");
    // The position is used in arithmetic below, so the test has to stop here if the line is
    // absent.
    ASSERT_NE(count, std::string::npos) << outcome.out;
    // 21 is the length of the text searched for, line break and final space included. stol reads
    // the digits that follow and stops at the first other character.
    const long differences = std::stol(outcome.out.substr(count + 21));
    // Three tables of 20 rows with at least one differing column each give 60. It is a lower bound
    // because other columns may differ as well.
    EXPECT_GE(differences, 60) << outcome.out;
    EXPECT_NE(outcome.out.find(
                  "\n  tabella \"DOCUMENTI\", riga ('DOCUMENTI-0000001'), colonna \"Contenuto\": nella "
                  "copia "),
              std::string::npos)
        << outcome.out;
    // With 60 differences, for example, 40 are listed and the last line speaks of 20 more.
    EXPECT_NE(outcome.out.find("\n  ... e altre " + std::to_string(differences - 40) + " differenze.\n"),
              std::string::npos)
        << outcome.out;
}

TEST_F(VerifyTest, AnArchiveNotConvertedLacksOnlyTheConversionsChanges) {
    const std::string path = Converted("dati.mdb", {"--schema", "01.09", "--tables", "1"});
    const std::string copy = folder.File("copia.mdb");
    // The backup is the archive as it was before the conversion, so a copy of it serves as the
    // unconverted archive. It needs a path of its own because verify refuses to compare a file
    // with itself.
    std::filesystem::copy_file(path + ".bak", copy);
    const Outcome outcome = Verify({"verify", copy, path + ".bak"}, {copy, path + ".bak"});
    EXPECT_EQ(outcome.status, 1) << outcome.out;
    // TS and the three text columns of DOCUMENTI, the three widenings, the key, the 33 catalogue rows.
    EXPECT_NE(outcome.out.find("\nDifferenze trovate: 41, di cui 41 modifiche della conversione che mancano "
                               "nell'archivio\n"),
              std::string::npos)
        << outcome.out;
    // Of the 41 differences 40 are listed, which leaves exactly one and so calls for the singular
    // form of the closing line.
    for (const char* line :
         {"  conversione incompleta: la colonna \"Titolo\" della tabella d'archivio \"DOCUMENTI\" non "
          "accetta il "
          "testo di lunghezza zero\n",
          "  conversione incompleta: la tabella d'archivio \"DOCUMENTI\" non ha la colonna TS di tipo data\n",
          "  conversione incompleta: la colonna CODEITEM della tabella SYS_SCRIPT_CODE non contiene 30 "
          "caratteri\n",
          "  conversione incompleta: manca il parametro \"objCampoVisuali\" dell'evento di script "
          "\"Campo_Valida\" in "
          "SYS_SCRIPT_PARAM\n",
          "  ... e un'altra differenza.\n",
          "\nL'archivio contiene tutto ciò che conteneva la copia di backup, ma la conversione non vi è "
          "stata "
          "applicata del tutto.\n"}) {
        EXPECT_NE(outcome.out.find(line), std::string::npos) << line << "\n" << outcome.out;
    }
}

// Files that verify refuses: exit status 2, nothing on standard output, both files as they were.
struct RefusedPair {
    const char* name;
    // Puts the backup to refuse at backup, given the converted archive's own.
    std::function<void(const std::string& backup, const std::string& converted)> make;
    // Begins with the quotation mark that closes the path in the message.
    const char* says;  // after the backup's path
};

void PrintTo(const RefusedPair& testCase, std::ostream* out) {
    *out << testCase.name;
}

// Missing creates nothing on purpose. The 4096 letters of Text make a file that is not empty but
// lacks the SQLite header, so it gets a different message from Empty. Where a message ends in
// details that vary, only its beginning is given.
const RefusedPair kRefusedPairs[] = {
    {"Missing", [](const std::string&, const std::string&) {}, "\" non esiste."},
    {"Empty", [](const std::string& backup, const std::string&) { WriteFile(backup, ""); }, "\" è vuoto."},
    {"Text", [](const std::string& backup, const std::string&) { WriteFile(backup, std::string(4096, 'x')); },
     "\" non è un archivio Karteon Plus oppure è danneggiato."},
    {"DamagedRows",
     [](const std::string& backup, const std::string& converted) { DamagedRows(backup, converted + ".bak"); },
     "\" è danneggiato: "},
    {"InterruptedTransaction",
     [](const std::string& backup, const std::string& converted) {
         // The source comes first here and the destination second, the reverse of DamagedRows
         // above.
         CopyWithInterruptedTransaction(converted + ".bak", backup);
     },
     "\" ha una transazione interrotta"},
};

class RefusedPairTest : public VerifyTest, public ::testing::WithParamInterface<RefusedPair> {};

TEST_P(RefusedPairTest, ExitsWithStatusTwoAndTouchesNeither) {
    const std::string path = Converted("dati.mdb", {"--schema", "01.09", "--rows", "200"});
    const std::string backup = folder.File("copia.mdb");
    GetParam().make(backup, path);
    std::vector<std::string> files{path};
    // Only the interrupted transaction is expected to have a journal, and Missing has no backup
    // either, so just the files that exist are watched. The journal matters because an ordinary
    // SQLite open would roll the transaction back, changing the database and removing the journal.
    for (const std::string& file : {backup, backup + "-journal"}) {
        if (std::filesystem::exists(file)) files.push_back(file);
    }
    const Outcome outcome = Verify({"verify", path, backup}, files);
    EXPECT_EQ(outcome.status, 2) << outcome.out << outcome.err;
    // The path stands before the expected text, so the message must blame the backup and not the
    // converted archive.
    EXPECT_NE(outcome.err.find(backup + GetParam().says), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out, "");
}

INSTANTIATE_TEST_SUITE_P(Backups, RefusedPairTest, ::testing::ValuesIn(kRefusedPairs), CaseName());

TEST_F(VerifyTest, RefusesToCompareAFileWithItself) {
    const std::string path = Converted("dati.mdb", {"--schema", "01.09"});
    // Both arguments are the same path, so there is one file to watch.
    const Outcome outcome = Verify({"verify", path, path}, {path});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.err.find("sono lo stesso file"), std::string::npos) << outcome.err;
}

TEST_F(VerifyTest, TakesAtMostTwoPaths) {
    // None of these files exists. The expected message concerns the third argument, so the count
    // has to be checked before any path is opened.
    const Outcome outcome = Run({"verify", "a.mdb", "b.mdb", "c.mdb"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.err.find("Argomento in più: \"c.mdb\"."), std::string::npos) << outcome.err;
}

}  // namespace
}  // namespace kp::test
