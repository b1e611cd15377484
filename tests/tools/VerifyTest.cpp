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

using test::PrintTo;

// Changes a stored definition as another program may, through plain SQLite's writable schema:
// the rows stay as they are.
void EditDefinition(const std::string& path, const std::string& name, const std::string& from,
                    const std::string& to) {
    // Makes an SQL string literal of any text by doubling its single quotes, so that pieces of a
    // definition can go into the statements below: a'b becomes 'a''b'. It takes its argument by
    // value because it changes it.
    auto literal = [](std::string text) {
        // After an insertion the pair stands at at and at + 1, so the search goes on from at + 2.
        // From at + 1 it would find the same quote again and the loop would not end.
        for (std::size_t at = text.find('\''); at != std::string::npos; at = text.find('\'', at + 2))
            text.insert(at, "'");
        return "'" + text + "'";
    };
    // SQLite refuses an UPDATE of sqlite_schema unless writable_schema is on. replace() changes
    // each occurrence of from in the definition, so from must be long enough to stand for one
    // place alone.
    RunPlainSqlite(path, "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = replace(sql, " +
                             literal(from) + ", " + literal(to) + ") WHERE name = " + literal(name) +
                             "; PRAGMA writable_schema = OFF;");
    // A replace() that matches nothing is no error for SQLite: the UPDATE succeeds and the text
    // stays as it was. The definition is therefore read back and searched for the new text, so
    // that a case whose anchor no longer fits the schema stops here and not later, on a puzzling
    // report.
    const std::string sql =
        PlainSqliteValue(path, "SELECT sql FROM sqlite_schema WHERE name = " + literal(name));
    if (sql.find(to) == std::string::npos) throw std::runtime_error("definition not edited: " + sql);
}

// What other programs may have added to an archive before its conversion: rules of every kind,
// an index, a trigger, a view, a table of ours, a table without a key, one without rowid and one
// with the columns of the script-event catalogue.
constexpr const char* kRichSchema = R"(
ALTER TABLE FATTURE ADD COLUMN Stato INTEGER NOT NULL DEFAULT 0 CHECK (Stato BETWEEN 0 AND 9);
ALTER TABLE SYS_QUERY_VOCE ADD COLUMN Nota TEXT COLLATE NOCASE DEFAULT 'nessuna';
CREATE INDEX "FATTURE.Titolo" ON FATTURE (Titolo);
CREATE VIEW FATTURE_CARE AS SELECT "KEY", Importo FROM FATTURE WHERE Importo > 100;
CREATE TRIGGER FATTURE_STATO AFTER UPDATE OF Stato ON FATTURE BEGIN SELECT 1; END;
CREATE TABLE KP_SYS_NOTE (testo TEXT);
INSERT INTO KP_SYS_NOTE VALUES ('nota');
CREATE TABLE SENZA_CHIAVE (a INTEGER, b TEXT, c REAL CHECK (c >= 0), CHECK (a > 0));
INSERT INTO SENZA_CHIAVE VALUES (1, 'uno', 1.5), (2, 'due', 2.5);
CREATE TABLE SENZA_ROWID (k TEXT PRIMARY KEY, n INTEGER NOT NULL DEFAULT 0, x) WITHOUT ROWID;
INSERT INTO SENZA_ROWID VALUES ('a', 1, 1), ('b', 2, 'due');
CREATE TABLE COPIA_FUNC (codeitem TEXT, firma TEXT, return TEXT, descr TEXT);
)";
// The tables of the sample of schema 01.09 and the four that kRichSchema adds.
constexpr int kRichTables = 14;

// Shared ground of the tests here: it makes converted archives in the fixture's folder and runs
// verify on them under the check that nothing in that folder changes. The usual order is to
// convert, change the archive or the backup, then call Verify, which takes its picture of the
// files at that moment.
class VerifyTest : public KparchiveTest {
  protected:
    // A sample archive converted by kparchive, with its backup beside it.
    std::string Converted(const std::string& name, const std::vector<std::string>& options) {
        const std::string path = Create(name, options);
        // The conversion leaves the backup at path + ".bak", which the tests rely on. The status
        // is checked with EXPECT because GoogleTest's ASSERT macros return without a value and
        // cannot stand in a function that returns a string.
        const Outcome converted = Run({"convert", path});
        EXPECT_EQ(converted.status, 0) << converted.err;
        return path;
    }

    // The same, with what kRichSchema adds made by plain SQLite before the conversion.
    std::string RichConverted(const std::string& name) {
        // The schema and the row count are fixed here because kRichTables and the expected totals
        // follow from them.
        const std::string path = Create(name, {"--schema", "01.09", "--rows", "20"});
        // The additions come before the conversion so that the backup holds them as well. Archive
        // and backup then agree on them, and a difference reported later comes from the change a
        // test makes.
        RunPlainSqlite(path, kRichSchema);
        const Outcome converted = Run({"convert", path});
        EXPECT_EQ(converted.status, 0) << converted.err;
        return path;
    }

    // Runs verify and checks that it wrote neither file nor anything beside them.
    Outcome Verify(const std::vector<std::string>& arguments, const std::vector<std::string>& files) {
        // The contents are kept in the order of files, since the comparison after the run pairs
        // them by index.
        std::vector<std::string> bytes;
        for (const std::string& file : files) bytes.push_back(ReadFile(file));
        // The list of names catches what the byte comparison cannot: a journal or other file left
        // beside the archive, or one that has gone.
        const auto entries = Entries();
        Outcome outcome = Run(arguments);
        // A mismatch is recorded with EXPECT, so the outcome still reaches the caller and its own
        // checks run too.
        for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(ReadFile(files[i]), bytes[i]) << files[i];
        EXPECT_EQ(Entries(), entries);
        return outcome;
    }

    // Names of what stands in the test's folder, without contents and without descending into
    // subfolders.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            names.push_back(entry.path().filename().string());
        // directory_iterator gives entries in no specified order, so two lists of the same folder
        // can be compared with == only once they are sorted.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// One schema version of the sample and the totals that verify must print for it.
struct SchemaCase {
    const char* name;
    const char* schema;
    // Expected after "Tabelle confrontate", empty tables included: the script tables count
    // although the backup has no rows in them.
    int tables;
    // Sum of the rows over all tables compared. The catalogue rows that the conversion itself adds
    // are not part of it.
    int rows;
};

class VerifyConvertedTest : public VerifyTest, public ::testing::WithParamInterface<SchemaCase> {};

TEST_P(VerifyConvertedTest, FindsEverythingOfTheBackupAndOnlyTheConversionsChanges) {
    const std::string path = Converted("dati.mdb", {"--schema", GetParam().schema, "--rows", "20"});
    // Only the archive is named on the command line, so verify must find the backup by itself; the
    // expected text shows that it takes path + ".bak".
    const Outcome outcome = Verify({"verify", path}, {path, path + ".bak"});
    EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    EXPECT_EQ(outcome.err, "");
    // The whole output is compared, not parts of it, so one more line, a changed count or another
    // closing sentence fails the test.
    EXPECT_EQ(outcome.out,
              "Verifica dell'archivio \"" + path + "\" rispetto alla copia di backup \"" + path +
                  ".bak\".\nTabelle confrontate: " + std::to_string(GetParam().tables) +
                  "\nRighe confrontate: " + std::to_string(GetParam().rows) +
                  "\nDifferenze trovate: 0\nL'archivio contiene tutto ciò che conteneva la copia di "
                  "backup, con le sole modifiche della conversione.\n");
}

// The accounts, ARCHIVE_INFO, three archive tables of 20 rows, the three script tables and the query tables,
// SYS_QUERY_VOCE with two queries of each archive table and, in 01.09, SYS_QUERY_TAB with one row
// for each of them.
INSTANTIATE_TEST_SUITE_P(Schemas, VerifyConvertedTest,
                         ::testing::Values(SchemaCase{"Schema0105", "01.05", 9, 1 + 3 + 60 + 6},
                                           SchemaCase{"Schema0109", "01.09", 10, 1 + 3 + 60 + 6 + 6}),
                         CaseName());

TEST_F(VerifyTest, AConversionRunTwiceStillVerifiesAgainstItsSecondBackup) {
    const std::string path = Converted("dati.mdb", {"--schema", "01.09"});
    // The archive is already converted, so this second run is given --force. ASSERT stops the test
    // here if it fails, as there would be no second backup to verify against.
    ASSERT_EQ(Run({"convert", path, "--force"}).status, 0);
    const Outcome outcome = Verify({"verify", path}, {path, path + ".bak"});
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    // The second backup is a copy of an archive already converted, so the 33 catalogue rows of the
    // first conversion are now among the rows compared: 76 of the sample + 33 = 109.
    EXPECT_NE(outcome.out.find("\nRighe confrontate: 109\n"), std::string::npos) << outcome.out;
}

TEST_F(VerifyTest, TheConversionKeepsEveryRuleIndexTriggerAndViewThatOtherProgramsMade) {
    const std::string path = RichConverted("dati.mdb");
    const Outcome outcome = Verify({"verify", path}, {path, path + ".bak"});
    // KP_SYS_NOTE brings one row, SENZA_CHIAVE and SENZA_ROWID two each and COPIA_FUNC none, hence
    // 76 + 5 = 81 below. The view is not counted as a table.
    EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    // The sample's 10 tables and 76 rows, with the four tables and five rows added.
    EXPECT_NE(outcome.out.find("\nTabelle confrontate: " + std::to_string(kRichTables) +
                               "\nRighe confrontate: 81\nDifferenze trovate: 0\n"),
              std::string::npos)
        << outcome.out;
}

// Rows whose primary key holds NULL, which a table not of the layer may have, in another order.
TEST_F(VerifyTest, RowsOfANullKeyMatchInAnyOrder) {
    const std::string path = Converted("dati.mdb", {"--schema", "01.09", "--tables", "1"});
    // SQLite allows NULL in a TEXT primary key of a table with rowid and treats each NULL as
    // distinct, so both NULL rows are accepted. Their key cannot tell them apart; only the value
    // of v can.
    RunPlainSqlite(path + ".bak",
                   "CREATE TABLE CHIAVE_NULLA (k TEXT PRIMARY KEY, v INTEGER); "
                   "INSERT INTO CHIAVE_NULLA VALUES (NULL, 1), (NULL, 2), ('a', 3)");
    // The table is made in each file after the conversion, with the same definition, so that the
    // order of insertion is all that differs. Pairing the NULL rows by position would set v = 1
    // against v = 2 and report differences that do not exist.
    RunPlainSqlite(path,
                   "CREATE TABLE CHIAVE_NULLA (k TEXT PRIMARY KEY, v INTEGER); "
                   "INSERT INTO CHIAVE_NULLA VALUES ('a', 3), (NULL, 2), (NULL, 1)");
    const Outcome outcome = Verify({"verify", path}, {path, path + ".bak"});
    EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
}

// A converted archive changed afterwards by a plain SQLite client: verify fails and names the change.
struct Tampering {
    const char* name;
    // Receives the converted archive, not its backup, which stays as the conversion left it.
    std::function<void(const std::string& path)> change;
    // Counts tables present in both files. A dropped table lowers it to kRichTables - 1 = 13,
    // while a table added to the archive leaves it at 14.
    int tables;                     // compared
    // Each entry is searched for on its own, so their order in the report is not checked. An entry
    // may be a fragment: where a value comes from the sample and is not known here, the text is
    // cut around it.
    std::vector<std::string> says;  // lines of the report
};

// A count followed at once by a line break means that no difference is a missing change of the
// conversion; otherwise ", di cui ..." follows the number. Dropping CONTRATTI gives 2, of which 1
// is of that kind: the table of the backup is missing, and ARCHIVE_INFO still lists an archive
// table that is not there.
const Tampering kTamperings[] = {
    {"RowChanged",
     [](const std::string& path) {
         // Differences within a row are counted by column: one row with two changed columns gives
         // 2. The old title belongs to the sample, so the expected line is split around it.
         RunPlainSqlite(
             path,
             "UPDATE FATTURE SET Pagine = 999, Titolo = 'Titolo cambiato' WHERE KEY = 'FATTURE-0000003'");
     },
     kRichTables,
     {"Differenze trovate: 2\n",
      "  tabella \"FATTURE\", riga ('FATTURE-0000003'), colonna \"Titolo\": nella copia '",
      "', nell'archivio 'Titolo cambiato'\n",
      "  tabella \"FATTURE\", riga ('FATTURE-0000003'), colonna \"Pagine\": nella copia "}},
    {"RowDeleted",
     [](const std::string& path) {
         // A missing row counts once, however many columns it had.
         RunPlainSqlite(path, "DELETE FROM DOCUMENTI WHERE KEY = 'DOCUMENTI-0000005'");
     },
     kRichTables,
     {"Differenze trovate: 1\n",
      "  tabella \"DOCUMENTI\": riga ('DOCUMENTI-0000005') mancante nell'archivio\n"}},
    {"RowAdded",
     [](const std::string& path) {
         // The report names a row by its key, here NOME, so the text given to descr does not
         // appear in the expected line.
         RunPlainSqlite(path,
                        "INSERT INTO SYS_QUERY_VOCE (NOME, descr) VALUES ('FATTURE per importo', 'Nuova')");
     },
     kRichTables,
     {"Differenze trovate: 1\n",
      "  tabella \"SYS_QUERY_VOCE\": riga ('FATTURE per importo') in più nell'archivio\n"}},
    {"TableDropped",
     [](const std::string& path) { RunPlainSqlite(path, "DROP TABLE CONTRATTI"); },
     kRichTables - 1,
     {"Differenze trovate: 2, di cui 1 modifica della conversione che manca nell'archivio\n",
      "  tabella \"CONTRATTI\": manca nell'archivio\n",
      "  conversione incompleta: la tabella d'archivio \"CONTRATTI\" elencata in ARCHIVE_INFO non esiste\n"}},
    {"ColumnAdded",
     [](const std::string& path) { RunPlainSqlite(path, "ALTER TABLE FATTURE ADD COLUMN Nota INTEGER"); },
     kRichTables,
     {"Differenze trovate: 1\n",
      "  tabella \"FATTURE\", colonna \"Nota\": in più nell'archivio (tipo 3 adInteger, dimensione 0, "
      "lunghezza zero no, altre regole nessuna)\n"}},
    {"KeyAdded",
     [](const std::string& path) {
         // SQLite's ALTER TABLE cannot add a foreign key to a column already there, so the
         // definition is edited instead. The anchor is the end of the statement: TS is the last
         // column after the conversion, and the constraint goes between it and the closing
         // parenthesis.
         EditDefinition(path, "FATTURE", "\"TS\" DATETIME)",
                        "\"TS\" DATETIME, CONSTRAINT \"FattureInfo\" FOREIGN KEY (\"KEY\") REFERENCES "
                        "ARCHIVE_INFO (cod))");
     },
     kRichTables,
     {"Differenze trovate: 1\n",
      "  tabella \"FATTURE\", chiave \"FattureInfo\": in più nell'archivio (tipo 2 esterna, colonne "
      "(\"KEY\") -> \"ARCHIVE_INFO\" (\"cod\"), aggiornamento 0 nessuna, eliminazione 0 nessuna)\n"}},
    {"CatalogueRowDeleted",
     [](const std::string& path) {
         // The backup does not have this row, because the conversion is what adds it. Comparing
         // the two files alone would not show the loss; the archive must also be checked against
         // what the conversion is to leave in it. That is why the one difference is counted as a
         // missing change of the conversion too.
         RunPlainSqlite(path, "DELETE FROM SYS_SCRIPT_PARAM WHERE param = 'Cancel'");
     },
     kRichTables,
     {"Differenze trovate: 1, di cui 1 modifica della conversione che manca nell'archivio\n",
      "  conversione incompleta: manca il parametro \"Cancel\" dell'evento di script \"Campo_Valida\" in "
      "SYS_SCRIPT_PARAM\n",
      "ma la conversione non vi è stata applicata del tutto.\n"}},
    {"CatalogueRowInAnotherTable",
     [](const std::string& path) {
         // The row is one that the conversion adds, but to SYS_SCRIPT_FUNC. COPIA_FUNC has the
         // same columns, and this case makes sure that catalogue rows are expected by table and
         // not by their look. COPIA_FUNC has no key, so the report shows the row's values,
         // starting with codeitem.
         RunPlainSqlite(
             path, "INSERT INTO COPIA_FUNC SELECT * FROM SYS_SCRIPT_FUNC WHERE codeitem = 'Campo_Uscita'");
     },
     kRichTables,
     {"Differenze trovate: 1\n", "  tabella \"COPIA_FUNC\": riga ('Campo_Uscita', "}},
    {"TableAdded",
     [](const std::string& path) { RunPlainSqlite(path, "CREATE TABLE APPUNTI (testo TEXT)"); },
     kRichTables,
     {"Differenze trovate: 1\n", "  tabella \"APPUNTI\": in più nell'archivio\n"}},
    {"AccountsEmptied",
     [](const std::string& path) { RunPlainSqlite(path, "DELETE FROM KP_SYS_ACCOUNTS"); },
     kRichTables,
     {"Differenze trovate: 1\n",
      "  tabella \"KP_SYS_ACCOUNTS\": riga ('manutenzione') mancante nell'archivio\n"}},
    {"PasswordHashChanged",
     [](const std::string& path) {
         // No WHERE is needed, since the sample has a single account and so one difference
         // results. Only the beginning of the old hash is expected, as the rest is not known here.
         RunPlainSqlite(path, "UPDATE KP_SYS_ACCOUNTS SET password_hash = 'nessuna'");
     },
     kRichTables,
     {"Differenze trovate: 1\n",
      "  tabella \"KP_SYS_ACCOUNTS\", riga ('manutenzione'), colonna \"password_hash\": nella copia "
      "'$argon2id$",
      ", nell'archivio 'nessuna'\n"}},
    {"TableOfOursDropped",
     [](const std::string& path) { RunPlainSqlite(path, "DROP TABLE KP_SYS_NOTE"); },
     kRichTables - 1,
     {"Differenze trovate: 1\n", "  tabella \"KP_SYS_NOTE\": manca nell'archivio\n"}},
    {"NotNullRemoved",
     [](const std::string& path) {
         // The report compares the rules of a column as one text. DEFAULT and CHECK therefore
         // appear on both sides although NOT NULL is all that changed, with the archive's text
         // first and the backup's second.
         EditDefinition(path, "FATTURE", "Stato INTEGER NOT NULL", "Stato INTEGER");
     },
     kRichTables,
     {"Differenze trovate: 1\n",
      "  tabella \"FATTURE\", colonna \"Stato\": altre regole DEFAULT 0 CHECK (Stato BETWEEN 0 AND 9) "
      "nell'archivio, NOT NULL DEFAULT 0 CHECK (Stato BETWEEN 0 AND 9) nella copia\n"}},
    {"DefaultChanged",
     [](const std::string& path) { EditDefinition(path, "SENZA_ROWID", "DEFAULT 0", "DEFAULT 5"); },
     kRichTables,
     {"Differenze trovate: 1\n",
      "  tabella \"SENZA_ROWID\", colonna \"n\": altre regole NOT NULL DEFAULT 5 nell'archivio, NOT NULL "
      "DEFAULT "
      "0 nella copia\n"}},
    {"CollationRemoved",
     [](const std::string& path) { EditDefinition(path, "SYS_QUERY_VOCE", "COLLATE NOCASE ", ""); },
     kRichTables,
     {"Differenze trovate: 1\n", "  tabella \"SYS_QUERY_VOCE\", colonna \"Nota\": altre regole DEFAULT "}},
    {"ColumnCheckChanged",
     [](const std::string& path) { EditDefinition(path, "SENZA_CHIAVE", "c >= 0", "c >= 1"); },
     kRichTables,
     {"Differenze trovate: 1\n",
      "  tabella \"SENZA_CHIAVE\", colonna \"c\": altre regole CHECK (c >= 1) nell'archivio, CHECK (c >= 0) "
      "nella copia\n"}},
    {"TableCheckRemoved",
     [](const std::string& path) { EditDefinition(path, "SENZA_CHIAVE", ", CHECK (a > 0)", ""); },
     kRichTables,
     {"Differenze trovate: 1\n",
      "  tabella \"SENZA_CHIAVE\": regole della tabella «» nell'archivio, «CHECK (a > 0)» nella copia\n"}},
    {"IndexDropped",
     [](const std::string& path) { RunPlainSqlite(path, "DROP INDEX \"FATTURE.Titolo\""); },
     kRichTables,
     {"Differenze trovate: 1\n", "  indice \"FATTURE.Titolo\": manca nell'archivio\n"}},
    {"IndexChanged",
     [](const std::string& path) {
         // Indexes are paired by name, so one made again under the old name on another column is a
         // single changed index and not one missing and one added.
         RunPlainSqlite(path,
                        "DROP INDEX \"FATTURE.Titolo\"; CREATE INDEX \"FATTURE.Titolo\" ON FATTURE (Autore)");
     },
     kRichTables,
     {"Differenze trovate: 1\n",
      "  indice \"FATTURE.Titolo\": «CREATE INDEX \"FATTURE.Titolo\" ON FATTURE (Autore)» nell'archivio, "
      "«CREATE INDEX \"FATTURE.Titolo\" ON FATTURE (Titolo)» nella copia\n"}},
    {"TriggerDropped",
     [](const std::string& path) { RunPlainSqlite(path, "DROP TRIGGER FATTURE_STATO"); },
     kRichTables,
     {"Differenze trovate: 1\n", "  trigger \"FATTURE_STATO\": manca nell'archivio\n"}},
    {"ViewChanged",
     [](const std::string& path) { EditDefinition(path, "FATTURE_CARE", "Importo > 100", "Importo > 1000"); },
     kRichTables,
     {"Differenze trovate: 1\n",
      "  vista \"FATTURE_CARE\": «CREATE VIEW FATTURE_CARE AS SELECT \"KEY\", "
      "Importo FROM FATTURE WHERE Importo > 1000» nell'archivio, «"}},
};

// Runs the same test once for each entry of kTamperings, each on an archive of its own.
class TamperingTest : public VerifyTest, public ::testing::WithParamInterface<Tampering> {};

TEST_P(TamperingTest, FailsAndNamesTheDifference) {
    const std::string path = RichConverted("dati.mdb");
    // The change comes before Verify, whose check of the bytes then starts from the changed
    // archive and covers the run of verify alone.
    GetParam().change(path);
    const Outcome outcome = Verify({"verify", path}, {path, path + ".bak"});
    // Status 1 means that the files were compared and differ; 0 is for no differences and 2 for
    // files or arguments that verify refuses.
    EXPECT_EQ(outcome.status, 1) << outcome.out << outcome.err;
    // The line breaks on both sides tie the match to a whole line, so that 14 is not found inside
    // 140.
    EXPECT_NE(outcome.out.find("\nTabelle confrontate: " + std::to_string(GetParam().tables) + "\n"),
              std::string::npos)
        << outcome.out;
    // EXPECT lets the loop go on after a miss, so one run shows all the fragments that the report
    // lacks.
    for (const std::string& line : GetParam().says) {
        EXPECT_NE(outcome.out.find(line), std::string::npos) << line << "\n" << outcome.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, TamperingTest, ::testing::ValuesIn(kTamperings), CaseName());

// One value changed in one column, in every position of a table without a key and of one without
// rowid, and in the first, a middle and the last column of an archive table.
struct ChangedValue {
    const char* name;
    // Changes exactly one row and must respect the table's own CHECK rules, or SQLite would refuse
    // it: Stato = 7 lies within 0 to 9, a = 3 is above 0 and c = 3.5 is not negative.
    const char* update;
    // 1 when the row can still be paired by its key, so that just a column differs. 2 when the
    // value is part of what identifies the row, which is the key or, in a table without one, any
    // column: the old row is then missing and the new one is extra.
    int differences;
    // One line of the report. Where differences is 2 it gives one of the two, and the count covers
    // the other.
    const char* says;
};

// In the last case x has no declared type, so SQLite stores 1.0 as a real while the backup holds
// the integer 1. In a column of type INTEGER the same update would be turned back into 1 and
// nothing would differ.
const ChangedValue kChangedValues[] = {
    {"ArchiveTableFirst", "UPDATE FATTURE SET \"KEY\" = 'FATTURE-0009999' WHERE \"KEY\" = 'FATTURE-0000002'",
     2, "  tabella \"FATTURE\": riga ('FATTURE-0000002') mancante nell'archivio\n"},
    {"ArchiveTableMiddle", "UPDATE FATTURE SET Importo = -1 WHERE \"KEY\" = 'FATTURE-0000002'", 1,
     "  tabella \"FATTURE\", riga ('FATTURE-0000002'), colonna \"Importo\": nella copia "},
    {"ArchiveTableLast", "UPDATE FATTURE SET Stato = 7 WHERE \"KEY\" = 'FATTURE-0000002'", 1,
     "  tabella \"FATTURE\", riga ('FATTURE-0000002'), colonna \"Stato\": nella copia 0, nell'archivio 7\n"},
    {"WithoutKeyFirst", "UPDATE SENZA_CHIAVE SET a = 3 WHERE a = 2", 2,
     "  tabella \"SENZA_CHIAVE\": riga (3, 'due', 2.5) in più nell'archivio\n"},
    {"WithoutKeyMiddle", "UPDATE SENZA_CHIAVE SET b = 'tre' WHERE a = 2", 2,
     "  tabella \"SENZA_CHIAVE\": riga (2, 'tre', 2.5) in più nell'archivio\n"},
    {"WithoutKeyLast", "UPDATE SENZA_CHIAVE SET c = 3.5 WHERE a = 2", 2,
     "  tabella \"SENZA_CHIAVE\": riga (2, 'due', 3.5) in più nell'archivio\n"},
    {"WithoutRowidFirst", "UPDATE SENZA_ROWID SET k = 'c' WHERE k = 'b'", 2,
     "  tabella \"SENZA_ROWID\": riga ('c') in più nell'archivio\n"},
    {"WithoutRowidMiddle", "UPDATE SENZA_ROWID SET n = 3 WHERE k = 'b'", 1,
     "  tabella \"SENZA_ROWID\", riga ('b'), colonna \"n\": nella copia 2, nell'archivio 3\n"},
    // Two values that print alike are told apart by their kinds.
    {"WithoutRowidLast", "UPDATE SENZA_ROWID SET x = 1.0 WHERE k = 'a'", 1,
     "  tabella \"SENZA_ROWID\", riga ('a'), colonna \"x\": nella copia 1 (intero), nell'archivio 1 "
     "(reale)\n"},
};

class ChangedValueTest : public VerifyTest, public ::testing::WithParamInterface<ChangedValue> {};

TEST_P(ChangedValueTest, FailsAndNamesTheRowOrTheColumn) {
    const std::string path = RichConverted("dati.mdb");
    // Runs on the archive alone, so the old value is still in the backup and the report can show
    // both.
    RunPlainSqlite(path, GetParam().update);
    const Outcome outcome = Verify({"verify", path}, {path, path + ".bak"});
    EXPECT_EQ(outcome.status, 1) << outcome.out << outcome.err;
    // With the line break after the number, the match also requires that none of the differences
    // is put down to the conversion.
    EXPECT_NE(outcome.out.find("\nDifferenze trovate: " + std::to_string(GetParam().differences) + "\n"),
              std::string::npos)
        << outcome.out;
    EXPECT_NE(outcome.out.find(GetParam().says), std::string::npos) << GetParam().says << "\n" << outcome.out;
}

INSTANTIATE_TEST_SUITE_P(Columns, ChangedValueTest, ::testing::ValuesIn(kChangedValues), CaseName());

TEST_F(VerifyTest, AnArchiveAgainstTheBackupOfAnotherFails) {
    const std::string path = Converted("dati.mdb", {"--schema", "01.09", "--rows", "20"});
    // Same schema and number of rows, so tables and keys agree and the rows can be paired; the
    // other --row-bytes makes their contents differ.
    const std::string other =
        Converted("altro.mdb", {"--schema", "01.09", "--rows", "20", "--row-bytes", "400"});
    // Here the backup is given as second argument and replaces the one beside the archive.
    const Outcome outcome = Verify({"verify", path, other + ".bak"}, {path, other + ".bak"});
    EXPECT_EQ(outcome.status, 1) << outcome.out;
    // Every row of the three archive tables has another memo text; the first 40 differences are listed.
    const std::size_t count = outcome.out.find("\nDifferenze trovate: ");
    // Must stop the test when the line is missing: npos + 21 wraps round to 20, and the number
    // would be read from an unrelated place.
    ASSERT_NE(count, std::string::npos) << outcome.out;
    // 21 is the length of the text searched for, its line break included; stol then stops at the
    // first character that is not a digit.
    const long differences = std::stol(outcome.out.substr(count + 21));
    // Three tables of 20 rows with one differing column each make 60. This is a lower bound
    // because other columns may differ as well.
    EXPECT_GE(differences, 60) << outcome.out;
    EXPECT_NE(outcome.out.find(
                  "\n  tabella \"DOCUMENTI\", riga ('DOCUMENTI-0000001'), colonna \"Contenuto\": nella "
                  "copia "),
              std::string::npos)
        << outcome.out;
    // The remainder is worked out from the printed total, so with 60 differences the line must
    // speak of 20 more.
    EXPECT_NE(outcome.out.find("\n  ... e altre " + std::to_string(differences - 40) + " differenze.\n"),
              std::string::npos)
        << outcome.out;
}

TEST_F(VerifyTest, AnArchiveNotConvertedLacksOnlyTheConversionsChanges) {
    const std::string path = Converted("dati.mdb", {"--schema", "01.09", "--tables", "1"});
    const std::string copy = folder.File("copia.mdb");
    // The backup is the archive as it was before the conversion, so a copy of it serves as an
    // unconverted one. It has to be a separate file because verify refuses to compare a file with
    // itself.
    std::filesystem::copy_file(path + ".bak", copy);
    // Both files have the same contents, so whatever is reported can come only from the check of
    // the conversion's changes.
    const Outcome outcome = Verify({"verify", copy, path + ".bak"}, {copy, path + ".bak"});
    EXPECT_EQ(outcome.status, 1) << outcome.out;
    // TS and the three text columns of DOCUMENTI, the three widenings, the key, the 33 catalogue rows.
    EXPECT_NE(outcome.out.find("\nDifferenze trovate: 41, di cui 41 modifiche della conversione che mancano "
                               "nell'archivio\n"),
              std::string::npos)
        << outcome.out;
    // The report lists 40 differences, so 41 leave one over and its last line takes the singular
    // form. The closing sentence keeps the two results apart: nothing of the backup is lost, yet
    // the conversion is incomplete.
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
    // Begins with the quotation mark that closes the path in the message, so that path and reason
    // are matched as one text.
    const char* says;  // after the backup's path
};

// The cases go from no file at all to files that SQLite opens but verify cannot rely on. In each
// of them verify must give up with a reason instead of reporting differences.
const RefusedPair kRefusedPairs[] = {
    {"Missing", [](const std::string&, const std::string&) {}, "\" non esiste."},
    {"Empty", [](const std::string& backup, const std::string&) { WriteFile(backup, ""); }, "\" è vuoto."},
    {"Text", [](const std::string& backup, const std::string&) { WriteFile(backup, std::string(4096, 'x')); },
     "\" non è un archivio Karteon Plus oppure è danneggiato."},
    {"DamagedRows",
     [](const std::string& backup, const std::string& converted) { DamagedRows(backup, converted + ".bak"); },
     "\" è danneggiato: "},
    {"UnreadableDefinition",
     [](const std::string& backup, const std::string& converted) {
         // Starts from a sound backup, so the added table is the one thing verify can object to.
         std::filesystem::copy_file(converted + ".bak", backup);
         // Plain SQLite accepts nearly any text as a column type, VARCHAR(0) included, so such a
         // table can exist in a file that is otherwise in order.
         RunPlainSqlite(backup, "CREATE TABLE STRANA (t VARCHAR(0))");
     },
     "\": la definizione della tabella \"STRANA\" non si legge: "},
    {"InterruptedTransaction",
     [](const std::string& backup, const std::string& converted) {
         CopyWithInterruptedTransaction(converted + ".bak", backup);
     },
     "\" ha una transazione interrotta"},
};

class RefusedPairTest : public VerifyTest, public ::testing::WithParamInterface<RefusedPair> {};

TEST_P(RefusedPairTest, ExitsWithStatusTwoAndTouchesNeither) {
    const std::string path = Converted("dati.mdb", {"--schema", "01.09", "--rows", "200"});
    const std::string backup = folder.File("copia.mdb");
    // Runs before the list of files is made, since it decides which of them exist.
    GetParam().make(backup, path);
    std::vector<std::string> files{path};
    // The journal is included because SQLite rolls back an interrupted transaction when the
    // database is next read normally, which changes the database and removes the journal. Both
    // must be found as they were.
    for (const std::string& file : {backup, backup + "-journal"}) {
        // In the Missing case there is no backup to read. The list of names in Verify still covers
        // it: SQLite by default creates a database that it is told to open and does not find, and
        // such a file would show up there.
        if (std::filesystem::exists(file)) files.push_back(file);
    }
    const Outcome outcome = Verify({"verify", path, backup}, files);
    EXPECT_EQ(outcome.status, 2) << outcome.out << outcome.err;
    EXPECT_NE(outcome.err.find(backup + GetParam().says), std::string::npos) << outcome.err;
    // A refusal leaves no partial report on standard output that could be taken for a result.
    EXPECT_EQ(outcome.out, "");
}

INSTANTIATE_TEST_SUITE_P(Backups, RefusedPairTest, ::testing::ValuesIn(kRefusedPairs), CaseName());

TEST_F(VerifyTest, RefusesToCompareAFileWithItself) {
    const std::string path = Converted("dati.mdb", {"--schema", "01.09"});
    // The path stands twice among the arguments but once in the list of files. A comparison of a
    // file with itself could find no difference in its contents, hence a refusal with status 2 and
    // not a success.
    const Outcome outcome = Verify({"verify", path, path}, {path});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.err.find("sono lo stesso file"), std::string::npos) << outcome.err;
}

TEST_F(VerifyTest, TakesAtMostTwoPaths) {
    // Uses Run and not Verify because these files do not exist and there are no bytes to compare.
    // The message must name the third path, so the surplus argument is what gets reported and not
    // the missing a.mdb.
    const Outcome outcome = Run({"verify", "a.mdb", "b.mdb", "c.mdb"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_NE(outcome.err.find("Argomento in più: \"c.mdb\"."), std::string::npos) << outcome.err;
}

}  // namespace
}  // namespace kp::test
