/*
 * Runs the built kparchive program on files made for each test and compares its exit status, both
 * output streams and the files it leaves. Archives mostly come from the program's own create
 * command; foreign, damaged or unreadable ones are made through plain SQLite or by writing bytes.
 * Many cases are rows of tables, where "@" stands for a path known only at run time and a function
 * pointer prepares the file. Status 2 marks refused arguments or archives, status 1 a command that
 * could not do all its work, including an import from a file that is not Access's.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "ado/Catalog.h"
#include "archive/ArchiveAccess.h"
#include "platform/Error.h"
#include "tests/support/CaseName.h"
#include "tests/support/ExpectedTexts.h"
#include "tests/support/Files.h"
#include "tests/support/JetSamples.h"
#include "tests/support/PlainSqlite.h"
#include "tests/support/SystemTexts.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/tools/KparchiveFixture.h"
#include "tools/kparchive/SampleArchive.h"

namespace kp {
namespace {

using test::DamagedRows;
using test::Expected;
using test::KparchiveTest;
using test::kPassword;
using test::kUser;
using test::Outcome;
using test::Overwrite;
using test::PrintTo;
using test::ReadFile;
using test::ShellQuoted;
using test::WriteFile;

// The parameter is the schema's number as the command line takes it, so it goes straight into the
// arguments of create.
class CreateSchemaTest : public KparchiveTest, public ::testing::WithParamInterface<const char*> {
  protected:
    // The comparison needs a std::string on one side: two char pointers would be compared by
    // address.
    bool Is0109() const { return std::string(GetParam()) == "01.09"; }
};

// Looks at one created archive from three sides: the catalog's view of tables, columns and keys,
// the row counts, and statements that the archive must take or refuse. The differences expected
// between the two schemas are the table SYS_QUERY_TAB and the foreign key of SYS_SCRIPT_CODE, both
// present only in 01.09.
TEST_P(CreateSchemaTest, MakesTheTablesKeysAndRulesOfTheSchema) {
    // Four tables and seven rows are numbers of the test's own, not the defaults of 3 and 20, so
    // the checks below also show that both options are obeyed.
    auto connection = OpenArchive(Create("a.mdb", {"--schema", GetParam(), "--tables", "4", "--rows", "7"}));
    ado::Catalog catalog;
    catalog.SetActiveConnection(connection);

    // The whole list is compared, order included, so a table too many fails as well as a missing
    // one. SYS_QUERY_TAB has to be appended last, where the catalog gives it.
    std::vector<std::string> expected{"ARCHIVE_INFO",     "DOCUMENTI",       "FATTURE",
                                      "CONTRATTI",        "ORDINI",          "SYS_SCRIPT_FUNC",
                                      "SYS_SCRIPT_PARAM", "SYS_SCRIPT_CODE", "SYS_QUERY_VOCE"};
    if (Is0109()) expected.push_back("SYS_QUERY_TAB");
    EXPECT_EQ(catalog.Tables().Names(), expected);

    // ARCHIVE_INFO names the archive tables, one row for each. The query has no ORDER BY, so the
    // names are sorted before they are compared; the sorted list then drives the loop over the
    // tables.
    auto listed = connection->OpenRecordset("select cod from ARCHIVE_INFO");
    std::vector<std::string> archives;
    for (; !listed->Eof(); listed->MoveNext()) archives.push_back(listed->Fields(0).Value().ToText());
    std::sort(archives.begin(), archives.end());
    EXPECT_EQ(archives, (std::vector<std::string>{"CONTRATTI", "DOCUMENTI", "FATTURE", "ORDINI"}));
    for (const std::string& table : archives) {
        EXPECT_EQ(Scalar(*connection, "SELECT count(*) FROM " + table), 7) << table;
        std::vector<ado::DataTypeEnum> types;
        // Only four columns are checked by name. The other types are gathered in one list and need
        // only occur somewhere in the table, so the names and places of those columns stay free to
        // differ.
        for (auto& column : catalog.Tables().Item(table).Columns().Items()) types.push_back(column.Type());
        for (const char* name : {"KEY", "MODBY", "Titolo", "Autore"}) {
            EXPECT_EQ(catalog.Tables().Item(table).Columns().Item(name).Type(), ado::adVarWChar) << name;
        }
        for (ado::DataTypeEnum type : {ado::adLongVarWChar, ado::adDate, ado::adInteger}) {
            EXPECT_NE(std::find(types.begin(), types.end(), type), types.end()) << table << " " << type;
        }
    }
    // create fills the archive tables but leaves the three script tables empty.
    for (const char* table : {"SYS_SCRIPT_CODE", "SYS_SCRIPT_FUNC", "SYS_SCRIPT_PARAM"}) {
        EXPECT_EQ(Scalar(*connection, std::string("SELECT count(*) FROM ") + table), 0) << table;
    }

    // One expected text column: where it stands and the longest text it is defined to hold.
    struct Size {
        const char* table;
        const char* column;
        long size;
    };
    // CODEITEM of SYS_SCRIPT_CODE holds 20 characters although the codeitem of SYS_SCRIPT_FUNC,
    // which it refers to in 01.09, holds 50: the two sizes are expected to differ.
    for (Size s : {Size{"ARCHIVE_INFO", "cod", 50}, Size{"ARCHIVE_INFO", "descr", 255},
                   Size{"SYS_SCRIPT_CODE", "CODEITEM", 20}, Size{"SYS_SCRIPT_FUNC", "codeitem", 50},
                   Size{"SYS_SCRIPT_FUNC", "firma", 255}, Size{"SYS_SCRIPT_FUNC", "return", 50},
                   Size{"SYS_SCRIPT_FUNC", "descr", 255}, Size{"SYS_SCRIPT_PARAM", "codeitem", 50},
                   Size{"SYS_SCRIPT_PARAM", "param", 50}, Size{"SYS_SCRIPT_PARAM", "descr", 255},
                   Size{"SYS_QUERY_VOCE", "NOME", 50}}) {
        ado::Column column = catalog.Tables().Item(s.table).Columns().Item(s.column);
        EXPECT_EQ(column.Type(), ado::adVarWChar) << s.table << "." << s.column;
        EXPECT_EQ(column.DefinedSize(), s.size) << s.table << "." << s.column;
    }
    EXPECT_EQ(catalog.Tables().Item("SYS_SCRIPT_PARAM").Columns().Item("num_ordine").Type(), ado::adInteger);

    // Only `return` takes the zero-length text, in the catalog and in the file alike.
    for (const std::string& table : catalog.Tables().Names()) {
        for (auto& column : catalog.Tables().Item(table).Columns().Items()) {
            // Zero length is a matter of text columns only, so dates, numbers and the like are
            // passed over.
            if (column.Type() != ado::adVarWChar && column.Type() != ado::adLongVarWChar) continue;
            bool allowed = column.Properties().Item(ado::kAllowZeroLength).Value().ToBoolean();
            // One comparison covers both directions: `return` must allow the empty text, and any
            // other text column of any table must not.
            EXPECT_EQ(allowed, table == "SYS_SCRIPT_FUNC" && column.Name() == "return")
                << table << "." << column.Name();
        }
    }
    // This row has an empty return and is taken. The next one has an empty firma as well and must
    // be refused, so together they show that the rule is kept per column by the engine, not just
    // reported by the catalog.
    connection->Execute(
        "insert into SYS_SCRIPT_FUNC (codeitem,firma,return,descr) values "
        "('Campo_Uscita','nomeCampo','','x')");
    EXPECT_THROW(
        connection->Execute(
            "insert into SYS_SCRIPT_FUNC (codeitem,firma,return,descr) values ('Campo_Valida','','','x')"),
        Error);
    // The refusal depends on the seven rows made above: an UPDATE that touches no row would have
    // nothing to refuse and would raise no error.
    EXPECT_THROW(connection->Execute("UPDATE DOCUMENTI SET Titolo = ''"), Error);
    EXPECT_THROW(connection->Execute("INSERT INTO DOCUMENTI (MODBY) VALUES ('mrossi')"), Error)
        << "KEY is not null";

    std::vector<ado::Key> keys = catalog.Tables().Item("SYS_SCRIPT_CODE").Keys().Items();
    // The count is asserted, not just expected, because keys.front() below needs an element. Under
    // 01.05 the right answer is an empty list.
    ASSERT_EQ(keys.size(), Is0109() ? 1u : 0u);
    if (Is0109()) {
        const ado::Key& key = keys.front();
        // The key's name is the related table's name followed by that of the table that holds it,
        // with nothing between them.
        EXPECT_EQ(key.Name(), "SYS_SCRIPT_FUNCSYS_SCRIPT_CODE");
        EXPECT_EQ(key.Type(), ado::adKeyForeign);
        EXPECT_EQ(key.RelatedTable(), "SYS_SCRIPT_FUNC");
        ASSERT_EQ(key.Columns().Items().size(), 1u);
        EXPECT_EQ(key.Columns().Items()[0].Name(), "CODEITEM");
        EXPECT_EQ(key.Columns().Items()[0].RelatedColumn(), "codeitem");
        // Neither rule cascades.
        EXPECT_EQ(key.UpdateRule(), ado::adRINone);
        EXPECT_EQ(key.DeleteRule(), ado::adRINone);
    }
}

// No name generator is given, so the cases are called 0 and 1: case 0 is schema 01.05, case 1 is
// 01.09.
INSTANTIATE_TEST_SUITE_P(Schemas, CreateSchemaTest, ::testing::Values("01.05", "01.09"));

// The generated rows must depend on the arguments alone, not on the time or on chance. The two
// archives differ in schema too, so this also shows that both schemas get the same rows in
// FATTURE.
TEST_F(KparchiveTest, SameArgumentsMakeTheSameRows) {
    // Writes the table as one text, each value closed by "|" and a null written as "<null>", so
    // that values cannot run into each other and a null differs from an empty text. The query has
    // no ORDER BY: the order in which the rows come back is compared too.
    auto dump = [&](const std::string& path) {
        auto rows = OpenArchive(path)->OpenRecordset("SELECT * FROM FATTURE");
        std::string text;
        for (; !rows->Eof(); rows->MoveNext()) {
            for (int i = 0; i < rows->FieldCount(); ++i)
                text += rows->Fields(i).Value().IsNull() ? "<null>|" : rows->Fields(i).Value().ToText() + "|";
        }
        return text;
    };
    std::string first = dump(Create("a.mdb", {"--schema", "01.09", "--rows", "50"}));
    EXPECT_EQ(dump(Create("b.mdb", {"--schema", "01.05", "--rows", "50"})), first);
    // Without a null in the rows the comparison above would say nothing about nulls.
    EXPECT_NE(first.find("<null>"), std::string::npos) << "some Autore is null";
}

// The size is measured over the whole file, so the schema, the keys and the free space in pages
// count as part of each row. With 5000 rows the fixed part weighs little on the average.
TEST_F(KparchiveTest, RowBytesSetTheFileSizePerRow) {
    constexpr int kRows = 5000;
    for (int rowBytes : {400, 1000}) {
        std::string path = Create(std::to_string(rowBytes) + ".mdb",
                                  {"--schema", "01.09", "--tables", "1", "--rows", std::to_string(kRows),
                                   "--row-bytes", std::to_string(rowBytes)});
        double perRow = static_cast<double>(std::filesystem::file_size(path)) / kRows;
        // The tolerance is 15 percent: 340 to 460 bytes for a row of 400, and 850 to 1150 for one
        // of 1000.
        EXPECT_NEAR(perRow, rowBytes, rowBytes * 0.15);
    }
}

// describe only reads: an archive that another program keeps in write-ahead-log mode is left
// without a log or its index beside it, as it was found.
TEST_F(KparchiveTest, DescribeLeavesNothingBesideAnArchiveInWriteAheadLogMode) {
    const std::string archive = Create("a.mdb", {"--schema", "01.09", "--tables", "1", "--rows", "2"});
    // The journal mode is written in the file itself, so it holds for the program's later
    // connection, after this one has closed.
    test::RunPlainSqlite(archive, "PRAGMA journal_mode = WAL");
    // Names of the regular files directly in the folder; the config folder is left out. Sorted,
    // because a directory iterator gives no fixed order.
    const auto filesBeside = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    // Taken after the change of mode, so that whatever that connection left is already counted.
    // The files out and err are in the list too, since Create has run the program once; the second
    // run only overwrites them.
    const std::vector<std::string> before = filesBeside();
    EXPECT_EQ(Run({"describe", archive}).status, 0);
    EXPECT_EQ(filesBeside(), before);
}

// Holds the complete text of describe for a small archive, so any change of wording, indentation
// or order shows here. One archive table gives ARCHIVE_INFO one row, and two rows were asked for
// DOCUMENTI. Tables follow in name order with a blank line between them, each with its columns
// first and its keys after them.
TEST_F(KparchiveTest, DescribePrintsTheCatalogInItsDocumentedFormat) {
    Outcome outcome =
        Run({"describe", Create("a.mdb", {"--schema", "01.09", "--tables", "1", "--rows", "2"})});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, R"(tabella "ARCHIVE_INFO": righe 1
  colonna "cod": tipo 202 adVarWChar, dimensione 50, lunghezza zero no
  colonna "descr": tipo 202 adVarWChar, dimensione 255, lunghezza zero no
  colonna "creato_il": tipo 7 adDate, dimensione 0, lunghezza zero no
  colonna "ordine": tipo 3 adInteger, dimensione 0, lunghezza zero no
  chiave "PrimaryKey": tipo 1 primaria, colonne ("cod")

tabella "DOCUMENTI": righe 2
  colonna "KEY": tipo 202 adVarWChar, dimensione 50, lunghezza zero no
  colonna "MODBY": tipo 202 adVarWChar, dimensione 50, lunghezza zero no
  colonna "Titolo": tipo 202 adVarWChar, dimensione 255, lunghezza zero no
  colonna "Autore": tipo 202 adVarWChar, dimensione 100, lunghezza zero no
  colonna "Protocollo": tipo 202 adVarWChar, dimensione 20, lunghezza zero no
  colonna "Contenuto": tipo 203 adLongVarWChar, dimensione 0, lunghezza zero no
  colonna "DataDocumento": tipo 7 adDate, dimensione 0, lunghezza zero no
  colonna "Pagine": tipo 3 adInteger, dimensione 0, lunghezza zero no
  colonna "Importo": tipo 5 adDouble, dimensione 0, lunghezza zero no
  colonna "Riservato": tipo 11 adBoolean, dimensione 0, lunghezza zero no
  chiave "PrimaryKey": tipo 1 primaria, colonne ("KEY")

tabella "SYS_QUERY_TAB": righe 2
  colonna "NOME": tipo 202 adVarWChar, dimensione 50, lunghezza zero no
  colonna "TABELLA": tipo 202 adVarWChar, dimensione 50, lunghezza zero no
  chiave "PrimaryKey": tipo 1 primaria, colonne ("NOME", "TABELLA")

tabella "SYS_QUERY_VOCE": righe 2
  colonna "NOME": tipo 202 adVarWChar, dimensione 50, lunghezza zero no
  colonna "descr": tipo 202 adVarWChar, dimensione 255, lunghezza zero no
  colonna "testo": tipo 203 adLongVarWChar, dimensione 0, lunghezza zero no
  chiave "PrimaryKey": tipo 1 primaria, colonne ("NOME")

tabella "SYS_SCRIPT_CODE": righe 0
  colonna "CODEITEM": tipo 202 adVarWChar, dimensione 20, lunghezza zero no
  colonna "SCRIPT": tipo 203 adLongVarWChar, dimensione 0, lunghezza zero no
  chiave "SYS_SCRIPT_FUNCSYS_SCRIPT_CODE": tipo 2 esterna, colonne ("CODEITEM") -> "SYS_SCRIPT_FUNC" ("codeitem"), aggiornamento 0 nessuna, eliminazione 0 nessuna

tabella "SYS_SCRIPT_FUNC": righe 0
  colonna "codeitem": tipo 202 adVarWChar, dimensione 50, lunghezza zero no
  colonna "firma": tipo 202 adVarWChar, dimensione 255, lunghezza zero no
  colonna "return": tipo 202 adVarWChar, dimensione 50, lunghezza zero sì
  colonna "descr": tipo 202 adVarWChar, dimensione 255, lunghezza zero no
  chiave "PrimaryKey": tipo 1 primaria, colonne ("codeitem")

tabella "SYS_SCRIPT_PARAM": righe 0
  colonna "codeitem": tipo 202 adVarWChar, dimensione 50, lunghezza zero no
  colonna "param": tipo 202 adVarWChar, dimensione 50, lunghezza zero no
  colonna "num_ordine": tipo 3 adInteger, dimensione 0, lunghezza zero no
  colonna "descr": tipo 202 adVarWChar, dimensione 255, lunghezza zero no
  chiave "PrimaryKey": tipo 1 primaria, colonne ("codeitem", "param")
)");
}

// The name holds a quotation mark, a semicolon, a blank and brackets, each of which would break a
// query or the printed line if the name were put in unquoted. Inside the quotes the mark is
// doubled, in the SQL given here and in the text printed.
TEST_F(KparchiveTest, DescribeQuotesTableNamesAsIdentifiers) {
    std::string path = Create("a.mdb", {"--schema", "01.05", "--tables", "0"});
    {
        // The block drops the test's own connection before the program opens the same file.
        auto connection = OpenArchive(path);
        connection->Execute(R"(CREATE TABLE "Q""uote; [x]" (Nome TEXT(10)))");
        connection->Execute(R"(INSERT INTO "Q""uote; [x]" (Nome) VALUES ('a'))");
    }
    Outcome outcome = Run({"describe", path});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(
        outcome.out.find(
            "tabella \"Q\"\"uote; [x]\": righe 1\n  colonna \"Nome\": tipo 202 adVarWChar, dimensione 10"),
        std::string::npos)
        << outcome.out;
}

// A table whose definition the catalog cannot read, made by plain SQLite, stops only itself.
TEST_F(KparchiveTest, DescribeListsTheOtherTablesBesideOneItCannotRead) {
    std::string path = Create("a.mdb", {"--schema", "01.05", "--tables", "0"});
    // SQLite takes 1.5 as the size of a text column when the table is made; it is the catalog that
    // cannot read it later.
    test::RunPlainSqlite(path, "CREATE TABLE STRANA (a VARCHAR(1.5))");
    Outcome outcome = Run({"describe", path});
    EXPECT_EQ(outcome.status, 1);
    // The entry is matched with the blank lines around it and the start of the next table, which
    // shows that the list goes on after it.
    EXPECT_NE(outcome.out.find("\n\ntabella \"STRANA\": non leggibile\n\ntabella "), std::string::npos)
        << outcome.out;
    // ARCHIVE_INFO comes before STRANA in name order and SYS_SCRIPT_CODE after it, so tables on
    // both sides of the unreadable one are seen to be described.
    EXPECT_NE(outcome.out.find("tabella \"ARCHIVE_INFO\": righe 0\n"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("tabella \"SYS_SCRIPT_CODE\": righe 0\n"), std::string::npos) << outcome.out;
    EXPECT_EQ(
        outcome.err,
        "La tabella \"STRANA\" non si può leggere: definizione di tabella non valida (dimensione di testo "
        "non valida: 1.5) nella colonna \"a\".\n");
}

// Thousands of tables are described by more than one connection at once, each taking the next run
// of tables in name order: the text is the one a single connection gives, table after table, and a
// table that cannot be read is said where it stands. Fixture made by plain SQLite.
TEST_F(KparchiveTest, DescribeGivesThousandsOfTablesInNameOrder) {
    std::string path = Create("a.mdb", {"--schema", "01.05", "--tables", "0"});
    // The description of the archive before the new tables are added. It can serve unchanged as
    // the start of the expected text, because every added name begins with T and so sorts after
    // ARCHIVE_INFO and the SYS_ tables.
    const Outcome ownTables = Run({"describe", path});
    ASSERT_EQ(ownTables.status, 0) << ownTables.err;
    constexpr int kTables = 5000;
    // BEGIN and the COMMIT at the end make one transaction of the script; otherwise SQLite would
    // commit each of the thousands of CREATE TABLE statements by itself.
    std::string script = "BEGIN;", expected = ownTables.out;
    for (int i = 0; i < kTables; ++i) {
        char name[8];
        // Four digits with leading zeros make name order the same as number order. The longest
        // name, T4999, takes six bytes with its terminator.
        std::snprintf(name, sizeof name, "T%04d", i);
        script += "CREATE TABLE " + std::string(name) + " (n INTEGER);";
        // Only the last table gets rows, two of them, so a count attached to the wrong table would
        // show.
        expected += "\ntabella \"" + std::string(name) + "\": righe " + (i == kTables - 1 ? "2" : "0") +
                    "\n  colonna \"n\": tipo 3 adInteger, dimensione 0, lunghezza zero no\n";
        // T2500X sorts between T2500 and T2501, in the middle of the list. The script makes it
        // after all the others, so only sorting by name puts it in this place.
        if (i == 2500) expected += "\ntabella \"T2500X\": non leggibile\n";
    }
    test::RunPlainSqlite(
        path, script + "CREATE TABLE T2500X (a VARCHAR(1.5)); INSERT INTO T4999 VALUES (1), (2); COMMIT;");

    const Outcome outcome = Run({"describe", path});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, expected);
    EXPECT_EQ(outcome.err,
              "La tabella \"T2500X\" non si può leggere: definizione di tabella non valida (dimensione di "
              "testo non valida: 1.5) nella colonna \"a\".\n");
}

// A column that a CHECK of another program also limits says so, and only such a column.
TEST_F(KparchiveTest, DescribeSaysWhereARuleOfAnotherProgramApplies) {
    // Without archive tables the archive stays small; ALTRO is the only table that matters here.
    std::string path = Create("a.mdb", {"--schema", "01.05", "--tables", "0"});
    test::RunPlainSqlite(path,
                         "CREATE TABLE ALTRO (NOME VARCHAR(20) CHECK (NOME GLOB 'n*'), SIGLA VARCHAR(5))");
    Outcome outcome = Run({"describe", path});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // The text runs from NOME's line through the end of SIGLA's, so it shows both halves: the
    // remark follows NOME's properties, and SIGLA's line ends right after them. Neither column has
    // a rule against the empty text that the catalog knows, hence "sì" for both.
    EXPECT_NE(outcome.out.find(
                  "tabella \"ALTRO\": righe 0\n  colonna \"NOME\": tipo 202 adVarWChar, dimensione 20, "
                  "lunghezza zero sì, vale anche una regola di un altro programma\n  colonna \"SIGLA\": "
                  "tipo 202 adVarWChar, dimensione 5, lunghezza zero sì\n"),
              std::string::npos)
        << outcome.out;
}

// The closing lines that the whole help and the help of a single command have in common. They are
// compared exactly, blank line at the start included.
constexpr const char* kHelpEnd =
    "\nUn'opzione con un valore si scrive anche come --schema=01.09; dopo -- ogni argomento è un\n"
    "percorso. -h o --help mostrano l'aiuto (dopo un comando, quello del comando), --version la\n"
    "versione. Il manuale completo: man kparchive\n";

// The lines of the manual page's example that follow the command line, up to the next command or
// the end of the example; groff's escapes undone.
std::vector<std::string> ManualExampleOutput(const std::string& commandLine) {
    // Reads the page's source, not its rendered form, so the command line must be passed as the
    // source writes it, with each hyphen that is escaped there written "\-". A command that is not
    // found gives an empty list.
    std::istringstream page(ReadFile(KP_MANUAL_FOLDER "/kparchive.1"));
    std::vector<std::string> lines;
    bool inOutput = false;
    for (std::string line; std::getline(page, line);) {
        // Command lines and groff requests both end an output and are never part of one. An output
        // line that really begins with a dot, such as "...", must therefore stand in the source as
        // "\&...".
        if (line.rfind("$ ", 0) == 0 || line.rfind(".", 0) == 0) {
            if (inOutput) break;
            // A request or another command before the one sought leaves this false and the search
            // goes on. Once the output has begun, the next such line ends it through the break
            // above.
            inOutput = line == "$ \\fB" + commandLine + "\\fP";
            continue;
        }
        if (!inOutput) continue;
        // The order matters: "\&" has to go as a pair first. If the lone backslash were removed
        // before it, "\&..." would become "&..." instead of "...". With both gone, "\-\-schema"
        // reads "--schema".
        for (const char* escape : {"\\&", "\\"}) {
            for (std::size_t at; (at = line.find(escape)) != std::string::npos;)
                line.erase(at, std::string(escape).size());
        }
        lines.push_back(line);
    }
    return lines;
}

// The lines of a text.
std::vector<std::string> Lines(const std::string& text) {
    // getline drops the line ends, so a final newline adds no empty line, while blank lines inside
    // the text stay as empty strings. A text compares equal to the manual's lines on these terms.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The manual's example of a conversion, run in a folder as the example runs it: each command
// prints what the manual shows, and the diff of the descriptions is the real one, "..." where the
// manual leaves lines out, and as long as the manual says.
TEST_F(KparchiveTest, TheManualsExampleIsWhatTheCommandsPrint) {
    // The "&&" belongs to the prefix, as Run adds no separator. Running in the folder lets the
    // commands use the bare name prova.mdb, and they then print it just as the manual does.
    const std::string here = "cd " + ShellQuoted(folder.Path().string()) + " &&";
    auto run = [&](const std::vector<std::string>& arguments) { return Run(arguments, "", here); };
    auto shownFor = [](const std::string& commandLine) { return ManualExampleOutput(commandLine); };
    EXPECT_EQ(Lines(run({"create", "prova.mdb", "--schema", "01.09"}).out),
              shownFor("kparchive create prova.mdb \\-\\-schema 01.09"));
    // Has to be taken before convert runs, as the conversion changes the same file in place.
    const std::string before = run({"describe", "prova.mdb"}).out;
    EXPECT_EQ(Lines(run({"convert", "prova.mdb"}).out), shownFor("kparchive convert prova.mdb"));
    WriteFile(folder.File("prima.txt"), before);
    WriteFile(folder.File("dopo.txt"), run({"describe", "prova.mdb"}).out);
    const std::string diff = here + " diff prima.txt dopo.txt >" + ShellQuoted(folder.File("diff"));
    // diff ends with 0 when the files are alike, 1 when they differ and 2 on trouble, so only 1
    // means that there is a difference to compare. system() gives a wait status, from which the
    // exit code is taken.
    ASSERT_EQ(WEXITSTATUS(std::system(diff.c_str())), 1) << "diff finds the descriptions alike";
    const std::vector<std::string> real = Lines(ReadFile(folder.File("diff")));

    const std::vector<std::string> shown = shownFor("diff prima.txt dopo.txt");
    // An empty list would pass the loop below without checking anything, and front() and back()
    // need an element.
    ASSERT_FALSE(shown.empty());
    // Walks through the real diff, only ever forward, so the lines shown must occur in it in the
    // same order. For shown lines A, "...", D and a real diff A, B, C, D: after A next stands at
    // B, "..." moves it to C, and find then reaches D.
    auto next = real.begin();
    for (const std::string& line : shown) {
        // The dots stand for at least one real line; the search for the following line passes over
        // the rest.
        if (line == "...") {
            ++next;
            continue;
        }
        next = std::find(next, real.end(), line);
        // Asserted, because next must not be moved on from the end of the list.
        ASSERT_NE(next, real.end()) << "the manual shows a line the diff does not have, or not there: "
                                    << line;
        ++next;
    }
    // find may skip lines anywhere, so the walk alone would accept a manual that leaves out the
    // start or the end without dots. Comparing the first and the last line closes both ends.
    EXPECT_EQ(shown.front(), real.front());
    EXPECT_EQ(shown.back(), real.back());
    // The manual also states the length of the diff in its prose, as "ha N righe". N is taken from
    // the real output, so a change in what convert does makes the sentence fail until it is
    // updated.
    EXPECT_NE(ReadFile(KP_MANUAL_FOLDER "/kparchive.1").find("ha " + std::to_string(real.size()) + " righe"),
              std::string::npos)
        << real.size();
    // Comes last, because verify needs both the converted archive and the backup that convert
    // left.
    EXPECT_EQ(Lines(run({"verify", "prova.mdb"}).out), shownFor("kparchive verify prova.mdb"));
}

// The manual's name line names what every command does.
TEST_F(KparchiveTest, TheManualsNameLineNamesEveryCommand) {
    std::istringstream page(ReadFile(KP_MANUAL_FOLDER "/kparchive.1"));
    std::string line;
    // The reading is all in the condition: it stops with the heading in line, and the next getline
    // takes the text under it.
    while (std::getline(page, line) && line != ".SH NOME") {
    }
    std::getline(page, line);
    // The Italian verbs for create, describe, convert, verify, restore and import.
    for (const char* verb : {"crea", "descrive", "converte", "verifica", "ripristina", "importa"})
        EXPECT_NE(line.find(verb), std::string::npos) << verb << ": " << line;
}

// Help is an answer, not an error: it ends with status 0 and leaves standard error empty. The path
// given to describe names a file that was never made, so the help option must take effect before
// the file is looked at.
TEST_F(KparchiveTest, HelpGoesToStandardOutput) {
    Outcome all = Run({"--help"});
    EXPECT_EQ(all.status, 0);
    EXPECT_NE(all.out.find("Uso:\n  kparchive create PERCORSO"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("\n  kparchive describe PERCORSO\n"), std::string::npos) << all.out;
    for (const char* help : {"--help", "-h"}) {
        Outcome describe = Run({"describe", "@", help}, folder.File("a.mdb"));
        EXPECT_EQ(describe.status, 0);
        // The text is compared whole, which shows that the help of one command carries no other
        // command's usage.
        EXPECT_EQ(describe.out,
                  std::string("Uso:\n  kparchive describe PERCORSO\n\n"
                              "describe  Stampa ciò che il catalogo vede dell'archivio: tabelle, "
                              "colonne e chiavi.\n") +
                      kHelpEnd);
        EXPECT_EQ(describe.err, "");
    }
}

// The whole help: every command's usage, every option described on a line of its own, and the
// manual named.
TEST_F(KparchiveTest, HelpDescribesEveryCommandAndOptionAndNamesTheManual) {
    Outcome longForm = Run({"--help"});
    Outcome shortForm = Run({"-h"});
    EXPECT_EQ(longForm.status, 0);
    EXPECT_EQ(shortForm.status, 0);
    EXPECT_EQ(shortForm.out, longForm.out);
    const std::string& help = longForm.out;
    // Each usage is looked for with the line breaks around it, so it must be a complete line and
    // not the beginning of a longer one.
    for (const char* usage : {"\n  kparchive create PERCORSO --schema 01.05|01.09|02.00 [--tables N] [--rows "
                              "M] [--row-bytes B]\n",
                              "\n  kparchive describe PERCORSO\n",
                              "\n  kparchive convert [PERCORSO] [--dry-run] [--progress] [--force]\n",
                              "\n  kparchive -h|--help|--version\n"}) {
        EXPECT_NE(help.find(usage), std::string::npos) << usage << help;
    }
    for (const char* option :
         {"--schema", "--tables", "--rows", "--row-bytes", "--dry-run", "--progress", "--force"}) {
        // The line break and the indent before the option and the blank after it tell its own
        // description from its mention in a usage line. The blank also keeps --rows from being
        // found in --row-bytes or the other way round.
        EXPECT_NE(help.find(std::string("\n          ") + option + " "), std::string::npos) << option << help;
    }
    // The last part of the help, as long as kHelpEnd, must be that text: nothing may follow the
    // line that names the manual.
    EXPECT_EQ(help.substr(help.size() - std::string(kHelpEnd).size()), kHelpEnd);
}

TEST_F(KparchiveTest, VersionIsTheProgramsVersion) {
    Outcome outcome = Run({"--version"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "kparchive 2.0.0.0\n");
    EXPECT_EQ(outcome.err, "");
}

// What the wizard does where no window system answers: its version and its help need none; it
// says in Italian that there is no display, and what to use instead, and ends with status 1.
struct WizardWithoutDisplay {
    const char* name;
    // Assignments for env, such as DISPLAY=:4913, put into the command without quotes; empty when
    // nothing is set.
    const char* environment;
    // Also put in without quotes, so the empty text gives the program no argument at all, not an
    // empty one.
    const char* argument;
    int status;
    std::string out;
    std::string err;
};

// The program's message with its reason filled in, and the newline that ends the line.
std::string NoDisplay(const std::string& reason) {
    return Expected().Text("program.no-display", {{"reason", reason}}) + "\n";
}

// The texts come from Expected() while these objects are initialised, outside any fixture. Version
// and help must answer with status 0 although the display is missing; the last two cases tell
// apart a display that is not named and one that is named but does not answer.
const WizardWithoutDisplay kWizardWithoutDisplay[] = {
    {"Version", "", "--version", 0, "kpconvert 2.0.0.0\n", ""},
    {"Help", "", "--help", 0, Expected().Text("program.help"), ""},
    {"NoDisplaySet", "", "", 1, "", NoDisplay(Expected().Text("program.no-display.unset"))},
    {"DisplayThatDoesNotAnswer", "DISPLAY=:4913", "", 1, "",
     NoDisplay(Expected().Text("program.no-display.unanswered", {{"display", ":4913"}}))},
};

class WizardWithoutDisplayTest : public KparchiveTest,
                                 public ::testing::WithParamInterface<WizardWithoutDisplay> {};

TEST_P(WizardWithoutDisplayTest, NeedsNoDisplayOrSaysSoInItalian) {
    const WizardWithoutDisplay& c = GetParam();
    // Built by hand because Run starts kparchive, and this is the wizard. env first removes the
    // variables through which a desktop session of the machine running the tests could be found;
    // the case's own setting comes after them and so can put DISPLAY back.
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE -u QT_QPA_PLATFORM " +
                                std::string(c.environment) +
                                " XDG_CONFIG_HOME=" + ShellQuoted(folder.File("config")) + " " +
                                ShellQuoted(KPCONVERT_PROGRAM) + " " + c.argument + " >" +
                                ShellQuoted(folder.File("out")) + " 2>" + ShellQuoted(folder.File("err"));
    const int status = std::system(command.c_str());
    // A program that cannot reach a display may be ended by a signal. That is told apart from an
    // ordinary exit first, as the exit code means something only after an exit.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    EXPECT_EQ(ReadFile(folder.File("out")), c.out);
    EXPECT_EQ(ReadFile(folder.File("err")), c.err);
}

INSTANTIATE_TEST_SUITE_P(Cases, WizardWithoutDisplayTest, ::testing::ValuesIn(kWizardWithoutDisplay),
                         test::CaseName());

// A settings file that holds the password and that others may use is said so, naming the file
// and the command that fixes it; the command still runs.
struct SettingsPermissions {
    // One mode of the settings file and the form in which the warning shows it.
    const char* name;
    std::filesystem::perms mode;
    const char* shownMode;  // empty when nothing is said
};

class SettingsPermissionsTest : public KparchiveTest,
                                public ::testing::WithParamInterface<SettingsPermissions> {};

// The password is in the file because the fixture's SetUp wrote it there. The archive must be
// created whatever the mode is: the warning goes to standard error and does not change the exit
// status.
TEST_P(SettingsPermissionsTest, ExposedPasswordIsSaidSo) {
    const std::string settings = folder.File("config/Orvane/KarteonPlus.conf");
    std::filesystem::permissions(settings, GetParam().mode);
    const Outcome outcome = Run({"create", "@", "--schema", "01.09"}, folder.File("a.mdb"));
    // Put back before the checks, so that the file is writable for its owner again whichever of
    // them fails.
    std::filesystem::permissions(settings,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    const std::string shownMode = GetParam().shownMode;
    // The whole of standard error is compared, so the quiet cases must print nothing at all and
    // the others this one warning. It names the file twice: as the one concerned and in the chmod
    // command that can be copied.
    EXPECT_EQ(outcome.err, shownMode.empty()
                               ? ""
                               : "Attenzione: il file delle impostazioni \"" + settings +
                                     "\" contiene la password di manutenzione e non è riservato al suo "
                                     "proprietario (permessi " +
                                     shownMode + "). Perché possa leggerlo solo lui: chmod 600 \"" +
                                     settings + "\"\n");
}

using std::filesystem::perms;
// The mode is shown as four octal digits: reading and writing for the owner and reading for the
// group give 0640. Modes that give rights to the owner alone are quiet. 0602 is reported although
// others can only write, so the warning is not just about reading.
INSTANTIATE_TEST_SUITE_P(
    Modes, SettingsPermissionsTest,
    ::testing::Values(
        SettingsPermissions{"OwnerReadsAndWrites", perms::owner_read | perms::owner_write, ""},
        SettingsPermissions{"OwnerReadsOnly", perms::owner_read, ""},
        SettingsPermissions{"GroupReads", perms::owner_read | perms::owner_write | perms::group_read, "0640"},
        SettingsPermissions{"EveryoneReads",
                            perms::owner_read | perms::owner_write | perms::group_read | perms::others_read,
                            "0644"},
        SettingsPermissions{"OthersWrite", perms::owner_read | perms::owner_write | perms::others_write,
                            "0602"}),
    test::CaseName());

// Arguments the tool takes: the line it prints for the archive it made.
struct AcceptedArguments {
    const char* name;
    std::vector<std::string> arguments;
    // The path the arguments name, in the test's folder.
    const char* file;
    // "@" stands for the path.
    const char* out;
};

class AcceptedArgumentsTest : public KparchiveTest,
                              public ::testing::WithParamInterface<AcceptedArguments> {};

// Each case must succeed without a word on standard error, print exactly its line and leave the
// file where the arguments say.
TEST_P(AcceptedArgumentsTest, MakeWhatTheySay) {
    const std::string path = folder.File(GetParam().file);
    // The program is started in the test's folder, so the cases can name the archive by a bare
    // file name, and a path that begins with a hyphen can be tried.
    Outcome outcome = Run(GetParam().arguments, path, "cd " + ShellQuoted(folder.Path()) + ";");
    std::string out = GetParam().out;
    // Only the first "@" is replaced; the cases have at most one. Where there is none the program
    // must print the path as it was typed, not in full.
    if (std::size_t at = out.find('@'); at != std::string::npos) out.replace(at, 1, path);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, out);
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.File(GetParam().file)));
}

// The cases cover the forms of the sentence, for one or more tables and rows, for no table and for
// empty ones. They also fix the defaults: without --rows a table gets 20 rows, and without
// --tables there are three tables.
INSTANTIATE_TEST_SUITE_P(
    Arguments, AcceptedArgumentsTest,
    ::testing::Values(
        AcceptedArguments{"ValuesAfterEquals",
                          {"create", "a.mdb", "--schema=01.05", "--tables=1"},
                          "a.mdb",
                          "Archivio \"a.mdb\" creato: schema 01.05, 1 tabella di archivio con 20 righe.\n"},
        AcceptedArguments{
            "PathAfterTheEndOfOptions",
            {"create", "--schema", "01.09", "--tables", "2", "--rows", "1", "--", "-a.mdb"},
            "-a.mdb",
            "Archivio \"-a.mdb\" creato: schema 01.09, 2 tabelle di archivio con 1 riga ciascuna.\n"},
        AcceptedArguments{"NoArchiveTables",
                          {"create", "@", "--schema", "01.09", "--tables", "0"},
                          "a.mdb",
                          "Archivio \"@\" creato: schema 01.09, nessuna tabella di archivio.\n"},
        AcceptedArguments{"EmptyArchiveTables",
                          {"create", "@", "--rows", "0", "--schema", "01.05"},
                          "a.mdb",
                          "Archivio \"@\" creato: schema 01.05, 3 tabelle di archivio vuote.\n"},
        AcceptedArguments{"OneEmptyArchiveTable",
                          {"create", "@", "--schema", "02.00", "--tables", "1", "--rows", "0"},
                          "a.mdb",
                          "Archivio \"@\" creato: schema 02.00, 1 tabella di archivio vuota.\n"}),
    test::CaseName());

TEST_F(KparchiveTest, MissingMaintenanceSettingLeavesNoFile) {
    // Replaces the settings that SetUp wrote with ones that have the user but no password.
    WriteSettings("MaintenanceUser=" + std::string(kUser) + "\n");
    Outcome outcome = Run({"create", folder.File("a.mdb"), "--schema", "01.09"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("MaintenancePassword"), std::string::npos) << outcome.err;
    // The missing setting must be noticed before the archive is made, or its file must be removed
    // again; either way nothing may remain.
    EXPECT_FALSE(std::filesystem::exists(folder.File("a.mdb")));
}

TEST_F(KparchiveTest, CreateThatFailsHalfwayLeavesNoFile) {
    // Writes beyond 512 KiB fail (EFBIG) instead of ending the program.
    std::string path = folder.File("a.mdb");
    // An ignored signal and the limit on file size both pass from the shell to the programs it
    // starts, so they have to be set in the very shell that runs the command. Two thousand rows
    // for each table are there to go beyond the limit.
    Outcome outcome =
        Run({"create", "@", "--schema", "01.09", "--rows", "2000"}, path, "trap '' XFSZ; ulimit -f 512;");
    EXPECT_EQ(outcome.status, 1) << outcome.err;
    // The message is matched only up to the reason, which may be worded by the engine or the
    // system.
    EXPECT_NE(outcome.err.find("\"" + path + "\" non riuscita: "), std::string::npos) << outcome.err;
    EXPECT_FALSE(std::filesystem::exists(path));
    // SQLite keeps its rollback journal under this name while it writes. If it stayed behind, it
    // could be taken for the journal of an archive made later at the same path.
    EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
}

TEST_F(KparchiveTest, CreateInAMissingFolderFails) {
    Outcome outcome = Run({"create", folder.File("manca/a.mdb"), "--schema", "01.09"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err, "");
    // create makes the file only; it must not make the folders on the way to it.
    EXPECT_FALSE(std::filesystem::exists(folder.File("manca")));
}

// Commands that fail on the file system, run under LANG=C where the system's texts are English:
// the message says in Italian what failed and why, the system's text only in brackets.
struct SystemFailure {
    const char* name;
    // Whether a sample archive a.mdb is made in the folder first.
    bool withArchive;
    // Prepares the folder and gives the arguments.
    std::vector<std::string> (*prepare)(const test::TemporaryFolder& folder);
    // What standard error says, "@" standing for the test's folder.
    const char* says;
};

// The lambdas capture nothing, which is what lets them stand as plain function pointers. A case
// whose text does not begin with the path gives only the end of the message, since the test
// compares endings.
const SystemFailure kSystemFailures[] = {
    {"CreateInAMissingFolder", false,
     [](const test::TemporaryFolder& folder) {
         return std::vector<std::string>{"create", folder.File("manca/a.mdb"), "--schema", "01.09"};
     },
     "Impossibile creare l'archivio \"@/manca/a.mdb\": il file o la cartella non esiste (No such file or "
     "directory).\n"},
    {"CreateUnderAFile", false,
     [](const test::TemporaryFolder& folder) {
         // A regular file stands where the path needs a folder, which the system reports
         // differently from a missing one.
         WriteFile(folder.File("file"), "x");
         return std::vector<std::string>{"create", folder.File("file/a.mdb"), "--schema", "01.09"};
     },
     "Impossibile creare l'archivio \"@/file/a.mdb\": una parte del percorso non è una cartella (Not a "
     "directory).\n"},
    {"CreateWithANameTooLong", false,
     [](const test::TemporaryFolder& folder) {
         // 300 characters are more than the 255 bytes that Linux file systems commonly allow for
         // one name.
         return std::vector<std::string>{"create", folder.File(std::string(300, 'n')), "--schema", "01.09"};
     },
     "il nome del file o il percorso è troppo lungo (File name too long).\n"},
    {"ConvertWithAFolderForTheBackup", true,
     [](const test::TemporaryFolder& folder) {
         // a.mdb.bak is the name under which convert keeps the old archive. Here a folder has it,
         // and the folder is not empty, so it cannot simply be removed or replaced.
         std::filesystem::create_directories(folder.File("a.mdb.bak/dentro"));
         return std::vector<std::string>{"convert", folder.File("a.mdb")};
     },
     ": è una cartella, non un file (Is a directory).\n"},
};

class SystemFailureTest : public KparchiveTest, public ::testing::WithParamInterface<SystemFailure> {};

TEST_P(SystemFailureTest, SaysWhyInItalian) {
    // Must come before prepare, whose arguments may name this archive.
    if (GetParam().withArchive) Create("a.mdb", {"--schema", "01.09"});
    const std::vector<std::string> arguments = GetParam().prepare(folder);
    // These are assignments without a separator, so they go into the program's environment. An
    // empty LC_ALL or LC_MESSAGES counts as unset; without that, a value from the tester's own
    // session would take precedence over LANG.
    Outcome outcome = Run(arguments, "", "LANG=C LC_ALL= LC_MESSAGES=");
    std::string says = GetParam().says;
    if (std::size_t at = says.find('@'); at != std::string::npos) says.replace(at, 1, folder.Path().string());
    EXPECT_EQ(outcome.status, 1);
    EXPECT_GE(outcome.err.size(), says.size());
    // Compares the end of the message. With 120 characters of output and 80 expected, substr
    // starts at 40; std::min keeps the unsigned subtraction from wrapping when the output is the
    // shorter one.
    EXPECT_EQ(outcome.err.substr(outcome.err.size() - std::min(says.size(), outcome.err.size())), says)
        << outcome.err;
    // Looks outside the brackets only: there no English text of the system may stand, while inside
    // them it is expected.
    EXPECT_EQ(test::EnglishSystemText(outcome.err), "") << outcome.err;
}

INSTANTIATE_TEST_SUITE_P(Failures, SystemFailureTest, ::testing::ValuesIn(kSystemFailures), test::CaseName());

// Files that no command takes: each is refused with exit status 2 and left as it was.
struct RefusedFile {
    // The name becomes the case's name in the test's output.
    const char* name;
    // "@" stands for the path that make has filled.
    std::vector<std::string> arguments;
    // Makes the file at the path, perhaps from the archive that the tool made.
    void (*make)(const std::string& path, const std::string& archive);
    // What the message says of the file, after its path.
    const char* says;
};

// Has a table with the name of one of the archive's own, but an application id of its own: the
// name of the table alone must not make the file pass as an archive.
void ForeignDatabase(const std::string& path, const std::string&) {
    test::RunPlainSqlite(path, "PRAGMA application_id = 42; CREATE TABLE ARCHIVE_INFO (cod TEXT)");
}

// Opening a database in this mode can leave a log and its index beside it, even for reading. This
// case shows that the refusal leaves neither.
void ForeignDatabaseInWriteAheadLogMode(const std::string& path, const std::string& archive) {
    ForeignDatabase(path, archive);
    test::RunPlainSqlite(path, "PRAGMA journal_mode = WAL");
}

// Writes a damaged copy; the archive it is made from is only read.
void Overwritten(const std::string& path, const std::string& archive, std::size_t offset,
                 std::size_t length) {
    std::string bytes = ReadFile(archive);
    Overwrite(bytes, offset, length);
    WriteFile(path, bytes);
}

// Does nothing, so that the path stays missing. It has the same parameters as the other makers so
// that it can stand in their tables.
void NoArchive(const std::string&, const std::string&) {}
void Empty(const std::string& path, const std::string&) {
    WriteFile(path, "");
}
void Text(const std::string& path, const std::string&) {
    WriteFile(path, "cod;descr\nDOC;Documenti\n");
}
void RandomBytes(const std::string& path, const std::string&) {
    std::string bytes(8192, '\0');
    // Computed from the index, not drawn by chance, so the file is the same in every run and a
    // failure can be repeated.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    WriteFile(path, bytes);
}
void DamagedHeader(const std::string& path, const std::string& archive) {
    // The first 100 bytes are the header by which SQLite knows its files.
    Overwritten(path, archive, 0, 100);
}
void DamagedSchema(const std::string& path, const std::string& archive) {
    // Starts right after the header, which stays sound, and spoils bytes 100 to 3099, where the
    // first page holds the schema. The file still looks like a database until its tables are read.
    Overwritten(path, archive, 100, 3000);
}
void Folder(const std::string& path, const std::string&) {
    std::filesystem::create_directory(path);
}
void CopyOfArchive(const std::string& path, const std::string& archive) {
    std::filesystem::copy_file(archive, path);
}

// Begins with the quotation mark that closes the path, because the test looks for the path and
// this text joined together.
constexpr const char* kNotAnArchive = "\" non è un archivio Karteon Plus oppure è danneggiato.";

// The cases that write to "@", create and import, must refuse any existing file, an empty one as
// well. Damage in the rows has a message of its own, since such a file still opens as an archive;
// damage in the header or the schema is not told from a file of another kind.
const RefusedFile kRefusedFiles[] = {
    {"DescribeMissing", {"describe", "@"}, NoArchive, "\" non esiste."},
    {"DescribeEmpty", {"describe", "@"}, Empty, "\" è vuoto."},
    {"DescribeText", {"describe", "@"}, Text, kNotAnArchive},
    {"DescribeRandom", {"describe", "@"}, RandomBytes, kNotAnArchive},
    {"DescribeForeign", {"describe", "@"}, ForeignDatabase, kNotAnArchive},
    {"DescribeForeignInWriteAheadLogMode",
     {"describe", "@"},
     ForeignDatabaseInWriteAheadLogMode,
     kNotAnArchive},
    {"DescribeDamagedHeader", {"describe", "@"}, DamagedHeader, kNotAnArchive},
    {"DescribeDamagedSchema", {"describe", "@"}, DamagedSchema, kNotAnArchive},
    {"DescribeDamagedRows", {"describe", "@"}, DamagedRows, "\" è danneggiato: "},
    {"DescribeFolder", {"describe", "@"}, Folder, "\" è una cartella, non un archivio."},
    {"ConvertMissing", {"convert", "@"}, NoArchive, "\" non esiste."},
    {"ConvertFolder", {"convert", "@"}, Folder, "\" è una cartella, non un archivio."},
    {"ConvertEmpty", {"convert", "@"}, Empty, "\" è vuoto."},
    {"ConvertText", {"convert", "@", "--dry-run"}, Text, kNotAnArchive},
    {"ConvertForeign", {"convert", "@"}, ForeignDatabase, kNotAnArchive},
    {"CreateOverArchive", {"create", "@", "--schema", "01.09"}, CopyOfArchive, "\" esiste già"},
    {"CreateOverEmpty", {"create", "@", "--schema", "01.09"}, Empty, "\" esiste già"},
    {"ImportOverArchive",
     {"import", test::JetSample("DateTestDatabase.mdb"), "@"},
     CopyOfArchive,
     "\" esiste già"},
    {"ImportOverEmpty", {"import", test::JetSample("DateTestDatabase.mdb"), "@"}, Empty, "\" esiste già"},
};

class RefusedFileTest : public KparchiveTest, public ::testing::WithParamInterface<RefusedFile> {};

TEST_P(RefusedFileTest, ExitsWithStatusTwoAndLeavesTheFile) {
    // Made for each case, even where the maker does not use it. The damaged copies and the copy of
    // an archive start from it, and the 200 rows give the table pages to damage.
    std::string archive = Create("sample.mdb", {"--schema", "01.09", "--rows", "200"});
    std::string path = folder.File("x.mdb");
    GetParam().make(path, archive);
    // Existence is kept apart from the bytes, so that a command that makes the missing file is
    // caught too.
    bool existed = std::filesystem::exists(path);
    std::string before = ReadFile(path);

    Outcome outcome = Run(GetParam().arguments, path);

    EXPECT_EQ(outcome.status, 2) << outcome.out << outcome.err;
    // The path and the text must be adjacent, which ties the reason to this file and not to
    // another one named in the message.
    EXPECT_NE(outcome.err.find(path + GetParam().says), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(std::filesystem::exists(path), existed);
    EXPECT_EQ(ReadFile(path), before);
    // SQLite's names for its journal, log and log index: opening the file to look at it must leave
    // none of them.
    for (const char* beside : {"-journal", "-wal", "-shm"})
        EXPECT_FALSE(std::filesystem::exists(path + beside));
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedFileTest, ::testing::ValuesIn(kRefusedFiles), test::CaseName());

// Arguments refused before any file is touched: exit status 2, the message, and nothing made.
struct RefusedArguments {
    const char* name;
    std::vector<std::string> arguments;
    const char* err;
};

class RefusedArgumentsTest : public KparchiveTest, public ::testing::WithParamInterface<RefusedArguments> {};

// The message is compared whole, since these arguments are well formed and must bring no usage
// text with them.
TEST_P(RefusedArgumentsTest, SayWhyAndMakeNothing) {
    // Run in the folder, so that a file made by mistake under a relative name would appear in the
    // listing below.
    Outcome outcome = Run(GetParam().arguments, "", "cd " + ShellQuoted(folder.Path()) + ";");
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, GetParam().err);
    EXPECT_EQ(outcome.out, "");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // Everything the folder may hold: config from SetUp, and err and out from Run itself. Sorting
    // first makes the comparison independent of the directory's order.
    EXPECT_EQ(names, (std::vector<std::string>{"config", "err", "out"}));
}

constexpr const char* kEmptyPath = "Il percorso dell'archivio è vuoto: nessun file ha questo nome.\n";

// After "--" the word "--help" is a path like any other, so describe looks for a file of that name
// instead of showing its help.
INSTANTIATE_TEST_SUITE_P(
    Arguments, RefusedArgumentsTest,
    ::testing::Values(RefusedArguments{"CreateEmptyPath", {"create", "", "--schema", "01.09"}, kEmptyPath},
                      RefusedArguments{"DescribeEmptyPath", {"describe", ""}, kEmptyPath},
                      RefusedArguments{"ConvertEmptyPath", {"convert", ""}, kEmptyPath},
                      RefusedArguments{"HelpAfterTheEndOfOptions",
                                       {"describe", "--", "--help"},
                                       "Il file \"--help\" non esiste.\n"}),
    test::CaseName());

// Bad usage: exit status 2, on standard error the usage of the command used only (of every
// command when none is known), and no file made.
struct BadUsage {
    const char* name;
    std::vector<std::string> arguments;
};

class BadUsageTest : public KparchiveTest, public ::testing::WithParamInterface<BadUsage> {};

// The usage lines by command. The test takes a command for known only when it is a key here, so a
// case for a further command needs its line added first.
const std::map<std::string, std::string> kUsages{
    {"create",
     "  kparchive create PERCORSO --schema 01.05|01.09|02.00 [--tables N] [--rows M] [--row-bytes B]\n"},
    {"describe", "  kparchive describe PERCORSO\n"},
    {"convert", "  kparchive convert [PERCORSO] [--dry-run] [--progress] [--force]\n"},
    {"import", "  kparchive import FILE_ACCESS ARCHIVIO [--progress]\n"},
};

TEST_P(BadUsageTest, ShowsTheUsageAndMakesNothing) {
    Outcome outcome = Run(GetParam().arguments, folder.File("a.mdb"));
    EXPECT_EQ(outcome.status, 2);
    const auto& arguments = GetParam().arguments;
    // The size is tested first because the case without a command has no arguments[0].
    const bool knownCommand = !arguments.empty() && kUsages.count(arguments[0]);
    for (const auto& [command, usage] : kUsages) {
        const bool shown = outcome.err.find(usage) != std::string::npos;
        // With a known command only its own usage may be shown; otherwise all of them must be. The
        // same order of conditions keeps arguments[0] from being read when the list is empty, as
        // an unknown command already decides the answer. For {"crea", "@"} each usage in the map
        // is expected, for {"describe"} just its own.
        EXPECT_EQ(shown, !knownCommand || command == arguments[0]) << command << "\n" << outcome.err;
    }
    if (knownCommand) {
        // The heading, this command's usage and the pointer to its help must follow one another
        // with nothing between them.
        EXPECT_NE(outcome.err.find("\nUso:\n" + kUsages.at(arguments[0]) + "Per l'aiuto: kparchive " +
                                   arguments[0] + " --help\n"),
                  std::string::npos)
            << outcome.err;
    }
    EXPECT_EQ(outcome.out, "");
    // Several cases give a good path and only one bad argument, so the file would be there if
    // create had begun before reading all of them.
    EXPECT_FALSE(std::filesystem::exists(folder.File("a.mdb")));
}

// Each case has one mistake, so that its refusal can have only that cause. An option counts as
// repeated also when it is written once with an equals sign and once without, and 100001 tables
// are already too many.
INSTANTIATE_TEST_SUITE_P(
    Arguments, BadUsageTest,
    ::testing::Values(BadUsage{"NoCommand", {}}, BadUsage{"UnknownCommand", {"crea", "@"}},
                      BadUsage{"VersionWithAnArgument", {"--version", "extra"}},
                      BadUsage{"HelpWithAnArgument", {"--help", "@"}},
                      BadUsage{"CreateWithoutPath", {"create", "--schema", "01.09"}},
                      BadUsage{"CreateWithoutSchema", {"create", "@"}},
                      BadUsage{"UnknownSchema", {"create", "@", "--schema", "02.01"}},
                      BadUsage{"SchemaWithoutValue", {"create", "@", "--schema"}},
                      BadUsage{"RepeatedOption", {"create", "@", "--schema", "01.05", "--schema", "01.09"}},
                      BadUsage{"RepeatedOptionWithEquals",
                               {"create", "@", "--schema=01.05", "--schema", "01.09"}},
                      BadUsage{"NegativeTables", {"create", "@", "--schema", "01.09", "--tables", "-1"}},
                      BadUsage{"TablesNotANumber", {"create", "@", "--schema", "01.09", "--tables", "tre"}},
                      BadUsage{"RowsWithTrailingText", {"create", "@", "--schema", "01.09", "--rows", "20x"}},
                      BadUsage{"TooManyTables", {"create", "@", "--schema", "01.09", "--tables", "100001"}},
                      BadUsage{"UnknownOption", {"create", "@", "--schema", "01.09", "--colore", "blu"}},
                      BadUsage{"UnknownShortOption", {"create", "@", "-s", "01.09"}},
                      BadUsage{"TwoPaths", {"create", "@", "altro.mdb", "--schema", "01.09"}},
                      BadUsage{"DescribeWithoutPath", {"describe"}},
                      BadUsage{"DescribeWithOption", {"describe", "@", "--rows", "3"}},
                      BadUsage{"ConvertFlagWithValue", {"convert", "@", "--dry-run=sì"}},
                      BadUsage{"ConvertUnknownOption", {"convert", "@", "--schema", "01.09"}},
                      BadUsage{"ConvertTwoPaths", {"convert", "@", "altro.mdb"}},
                      BadUsage{"ImportWithoutPaths", {"import"}},
                      BadUsage{"ImportWithoutArchive", {"import", "@"}},
                      BadUsage{"ImportWithThreePaths", {"import", "@", "b.mdb", "c.mdb"}},
                      BadUsage{"ImportWithUnknownOption", {"import", "@", "b.mdb", "--dry-run"}}),
    test::CaseName());

// Adds the check of the shared Access samples to the program's fixture. The program is given the
// path of the sample itself and not of a copy, so an import that wrote to its source would spoil
// it for the other tests.
class KparchiveImportTest : public KparchiveTest {
  protected:
    void SetUp() override {
        // The base version writes the settings with the maintenance user and password and has to
        // be called by hand, since this one overrides it.
        KparchiveTest::SetUp();
        test::ExpectSamplesUnchanged();
    }
    void TearDown() override { test::ExpectSamplesUnchanged(); }
};

TEST_F(KparchiveImportTest, ImportsTheFileAndPrintsWhatItCarried) {
    std::string archive = folder.File("northwind.mdb");
    Outcome outcome = Run({"import", test::JetSample("nwind.mdb"), archive});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    // rfind with position 0 can match only at the start, so a result of 0 means that the output
    // begins with this text. The rest of the table list is left free.
    EXPECT_EQ(
        outcome.out.rfind("Importazione di \"" + test::JetSample("nwind.mdb") + "\" (Jet 3) in \"" + archive +
                              "\"\nTabelle: 9, righe: 4032\n  \"Order Details\": 2155 righe, 5 colonne\n",
                          0),
        0u)
        << outcome.out;
    // Also what could not be carried over is reported: a query and a validation rule stand for the
    // list that follows "Non trasferito".
    for (const char* line :
         {"\nChiavi primarie: 9, chiavi univoche: 1, indici: 23, relazioni: 7\nNon trasferito:\n",
          "\n  query \"Ten Most Expensive Products\"\n",
          "\n  regola di convalida della colonna \"Employees\".\"BirthDate\": <Date()\n"}) {
        EXPECT_NE(outcome.out.find(line), std::string::npos) << line;
    }
    auto connection = OpenArchive(archive);
    // The count is read back from the new archive, so the number in the report is checked against
    // the rows that are really there.
    EXPECT_EQ(Scalar(*connection, "SELECT count(*) FROM \"Order Details\""), 2155);
    // A name that the import may use beside the archive while it works; nothing may remain there
    // after it ends.
    EXPECT_FALSE(std::filesystem::exists(archive + ".importazione"));
}

TEST_F(KparchiveImportTest, ProgressGivesOneLinePerTableWhenAskedFor) {
    Outcome outcome =
        Run({"import", test::JetSample("ASampleDatabase.accdb"), folder.File("a.mdb"), "--progress"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // The progress lines go to standard error, which leaves the report on standard output by
    // itself. Without the option standard error stays empty, as the test above expects.
    EXPECT_EQ(outcome.err, "Importazione: tabella 1 di 1, \"Asset Items\": 65 righe\n");
}

// Shows that an archive can hold imported tables and archive tables together: convert must change
// the archive tables and leave the imported ones as they are.
TEST_F(KparchiveImportTest, AnImportedArchiveWithArchiveTablesConverts) {
    std::string archive = folder.File("northwind.mdb");
    ASSERT_EQ(Run({"import", test::JetSample("nwind.mdb"), archive}).status, 0);
    {
        // A Jet file with the archive tables of 01.09 cannot be written here: they are added after the
        // import.
        auto connection = OpenArchive(archive);
        // The tables and their rows are added in one transaction, on a connection that ends with
        // this block, before the program opens the file.
        connection->BeginTrans();
        tools::AddSampleArchiveTables(connection,
                                      {tools::SampleSchema::V01_09, 2, 5, tools::kDefaultRowBytes});
        connection->CommitTrans();
    }
    Outcome converted = Run({"convert", archive});
    EXPECT_EQ(converted.status, 0) << converted.err;
    auto connection = OpenArchive(archive);
    ado::Catalog catalog;
    catalog.SetActiveConnection(connection);
    // Conversion gives the archive table a date column TS. Orders is a table of the imported file,
    // and there asking for TS must raise an error because it was not added.
    EXPECT_EQ(catalog.Tables().Item("DOCUMENTI").Columns().Item("TS").Type(), ado::adDate);
    EXPECT_EQ(Scalar(*connection, "SELECT count(*) FROM SYS_SCRIPT_FUNC"), 8);
    EXPECT_THROW(catalog.Tables().Item("Orders").Columns().Item("TS"), Error);
    // Summed as the stored integers, without rounding, so a change to a single amount in Orders
    // would show.
    EXPECT_EQ(Scalar(*connection, "SELECT sum(Freight) FROM Orders"), 649426900);

    Outcome described = Run({"describe", archive});
    EXPECT_EQ(described.status, 0) << described.err;
    // Types that create does not make, such as currency and long binary, and a foreign key with a
    // cascading delete must be described as well after both import and conversion.
    for (const char* line :
         {"tabella \"Customers\": righe 91\n  colonna \"CustomerID\": tipo 202 adVarWChar, "
          "dimensione 5, lunghezza zero no\n",
          "  colonna \"UnitPrice\": tipo 6 adCurrency, dimensione 0, lunghezza zero no\n",
          "  colonna \"Picture\": tipo 205 adLongVarBinary, dimensione 0, lunghezza zero no\n",
          "  chiave \"OrdersOrder Details\": tipo 2 esterna, colonne (\"OrderID\") -> \"Orders\" "
          "(\"OrderID\"), aggiornamento 0 nessuna, eliminazione 1 a cascata\n"}) {
        EXPECT_NE(described.out.find(line), std::string::npos) << line;
    }
}

// Files that are no Access file: exit status 1, a message naming the file, and nothing made.
struct BadJetFile {
    // Takes makers of the same form as RefusedFile, so NoArchive, Folder, Empty, RandomBytes and
    // ForeignDatabase serve both tables.
    const char* name;
    // The second argument is there only for the shared form; the test passes an empty text.
    void (*make)(const std::string& path, const std::string& unused);
    // The complete message: "@" stands for the source file and "#" for the archive to be made.
    const char* says;
};

void JetStart(const std::string& path, const std::string&) {
    // Keeps the beginning of a real Access file, so that it is recognised and only its length is
    // wrong. Jet 3 pages have 2048 bytes: 1500000 is 732 pages and 864 bytes more.
    WriteFile(path, ReadFile(test::JetSample("nwind.mdb")).substr(0, 1500000));
}

void Fifo(const std::string& path, const std::string&) {
    // Opening a pipe for reading waits until someone writes to it, and nobody does here. The
    // program must look at the kind of file before opening it, or the test would hang.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
}

// The first employee's photo in nwind.mdb is a chain of pages; its first part, at byte 196620 of
// the file, starts with the pointer to the next one, and here points to itself (page 96, row 0).
void LoopingPhoto(const std::string& path, const std::string&) {
    std::string bytes = ReadFile(test::JetSample("nwind.mdb"));
    // The page number stands above the row, which takes the lowest byte: 96 << 8 is 24576, page 96
    // and row 0. With pages of 2048 bytes page 96 starts at 196608, so the pointer at 196620 lies
    // 12 bytes into the very page it names.
    const std::uint32_t itself = 96 << 8;
    std::memcpy(bytes.data() + 196620, &itself, 4);
    WriteFile(path, bytes);
}

// The looping value is found only while rows are being copied, after the import has begun, so its
// message names the archive too. The other files are refused by their kind, their start or their
// length.
const BadJetFile kBadJetFiles[] = {
    {"Fifo", Fifo, "Il file \"@\" non è un file regolare.\n"},
    {"LoopingLongValue", LoopingPhoto,
     "Importazione in \"#\" non riuscita: Il file \"@\" è danneggiato: un valore lungo nella colonna "
     "\"Photo\" della tabella \"Employees\" torna su una pagina già letta.\n"},
    {"Missing", NoArchive, "Il file \"@\" non esiste.\n"},
    {"Folder", Folder, "\"@\" è una cartella, non un file Access.\n"},
    {"Empty", Empty, "Il file \"@\" è vuoto.\n"},
    {"RandomBytes", RandomBytes, "Il file \"@\" non è un database Access (Jet o ACE).\n"},
    {"Sqlite", ForeignDatabase, "Il file \"@\" non è un database Access (Jet o ACE).\n"},
    {"Truncated", JetStart,
     "Il file \"@\" è danneggiato: la sua lunghezza non è un numero intero di pagine (forse è stato "
     "troncato).\n"},
};

class BadJetFileTest : public KparchiveImportTest, public ::testing::WithParamInterface<BadJetFile> {};

// A source that cannot be imported gives status 1, unlike the archives that describe and convert
// refuse with 2. Neither the archive nor the file beside it may remain, even when the import had
// already begun.
TEST_P(BadJetFileTest, EndsWithItsMessageAndMakesNothing) {
    std::string source = folder.File("sorgente.mdb");
    GetParam().make(source, "");
    std::string archive = folder.File("nuovo.mdb");
    Outcome outcome = Run({"import", source, archive});
    EXPECT_EQ(outcome.status, 1);
    std::string expected = GetParam().says;
    expected.replace(expected.find('@'), 1, source);
    // Only one case names the archive, so the sign is looked for first: replace would throw if it
    // were given npos.
    if (expected.find('#') != std::string::npos) expected.replace(expected.find('#'), 1, archive);
    EXPECT_EQ(outcome.err, expected);
    EXPECT_EQ(outcome.out, "");
    EXPECT_FALSE(std::filesystem::exists(archive));
    EXPECT_FALSE(std::filesystem::exists(archive + ".importazione"));
}

INSTANTIATE_TEST_SUITE_P(Files, BadJetFileTest, ::testing::ValuesIn(kBadJetFiles), test::CaseName());

}  // namespace
}  // namespace kp
