/*
 * Exercises the database layer against a real SQLite file in a temporary folder. Each fixture test
 * starts from the same three small tables, changes them through the connection or through the
 * catalog attached to it, and reads the outcome back. Where a rule has to live in the file and not
 * just in the layer, a separate plain SQLite connection on the same path does the writing or
 * checking. Tests of failure, rollback and forbidden statements compare text dumps of schema and
 * rows taken before and after.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "ado/Catalog.h"
#include "ado/Connection.h"
#include "ado/ConnectionProbe.h"
#include "ado/ResultCodes.h"
#include "ado/SchemaEngine.h"
#include "platform/Error.h"
#include "tests/support/CaseName.h"
#include "tests/support/Files.h"
#include "tests/support/InterruptedTransaction.h"
#include "tests/support/PlainSqlite.h"
#include "tests/support/RaisedError.h"
#include "tests/support/TemporaryFolder.h"

namespace kp::ado {
namespace {

using test::PrintTo;

// A small archive made through the layer: a parent and a child table joined by a relation.
class AdoLayerTest : public ::testing::Test {
  protected:
    // The order matters: FUNZIONI and its row come before CODICE, whose foreign key refers to
    // them, and the catalog is attached last, to a connection already open. Other tests rely on
    // this data: one row in each table, and the columns Note and Data of D1 left NULL.
    void SetUp() override {
        connection = Connection::Open(path, Connection::OpenMode::CreateFile);
        Run("CREATE TABLE DOCUMENTI (KEY TEXT(20) NOT NULL, MODBY TEXT(10), Titolo TEXT(30), Note MEMO, Data "
            "DATETIME, "
            "Pagine INTEGER, CONSTRAINT PrimaryKey PRIMARY KEY (KEY))");
        Run("CREATE TABLE FUNZIONI (codeitem TEXT(50), firma TEXT(255), PRIMARY KEY (codeitem))");
        Run("CREATE TABLE CODICE (CODEITEM TEXT(20), testo MEMO, CONSTRAINT FUNZIONICODICE FOREIGN KEY "
            "(CODEITEM) "
            "REFERENCES FUNZIONI (codeitem))");
        Run("INSERT INTO DOCUMENTI (KEY, MODBY, Titolo, Pagine) VALUES ('D1', 'mario', 'Contratto', 3)");
        Run("INSERT INTO FUNZIONI (codeitem, firma) VALUES ('Campo_Uscita', 'nomeCampo')");
        Run("INSERT INTO CODICE (CODEITEM, testo) VALUES ('Campo_Uscita', 'x = 1')");
        catalog.SetActiveConnection(connection);
    }

    // For statements whose rows are of no interest. An Error passes through to the caller, so a
    // failing preparation step fails the test.
    void Run(const std::string& sql) { connection->Execute(sql, adExecuteNoRecords); }

    // Snapshot for before-and-after comparisons: every schema entry with its SQL text, then the
    // rows of the three fixture tables. Rows of a table that a test adds itself are not included,
    // only its definition. The schema is sorted by name, so a changed order of its entries makes
    // no difference.
    std::string Dump() {
        std::string dump;
        auto schema = connection->OpenRecordset("SELECT name, sql FROM sqlite_schema ORDER BY name");
        for (; !schema->Eof(); schema->MoveNext()) {
            // SQLite keeps NULL as the SQL of the indexes it creates itself for a primary key, and
            // ToText raises on NULL.
            Variant sql = schema->Fields(1).Value();
            dump += schema->Fields(0).Value().ToText() + ": " + (sql.IsNull() ? "" : sql.ToText()) + "\n";
        }
        for (const char* query :
             {"SELECT * FROM DOCUMENTI", "SELECT * FROM FUNZIONI", "SELECT * FROM CODICE"}) {
            auto rows = connection->OpenRecordset(query);
            for (; !rows->Eof(); rows->MoveNext()) {
                for (int i = 0; i < rows->FieldCount(); ++i) {
                    Variant value = rows->Fields(i).Value();
                    // NULL is written differently from an empty text, so a change from one to the
                    // other shows. The row of D1 becomes "D1|mario|Contratto|<null>|<null>|3|".
                    dump += (value.IsNull() ? "<null>" : value.ToText()) + "|";
                }
                dump += "\n";
            }
        }
        return dump;
    }

    // The engine's result code for the statement, run by a plain SQLite connection.
    int PlainSqlite(const std::string& sql) { return test::PlainSqliteRun(path, sql).code; }

    // Must stay ahead of path, which is built from it during member initialisation. Members are
    // destroyed in reverse order, so the fixture's connection and catalog go before the folder
    // does.
    test::TemporaryFolder folder;
    std::string path = folder.File("archivio.mdb");
    std::shared_ptr<Connection> connection;
    Catalog catalog;
};

// The table is looked up as "documenti" and as "DOCUMENTI", so names must match without regard to
// case. The indexes follow the CREATE TABLE in SetUp: 0 KEY, 1 MODBY, 2 Titolo, 3 Note, 4 Data, 5
// Pagine.
TEST_F(AdoLayerTest, CatalogReportsJetTypesSizesAndRules) {
    std::vector<Column> columns = catalog.Tables().Item("documenti").Columns().Items();
    // An assertion that stops the test, because the lines below index the vector up to 5.
    ASSERT_EQ(columns.size(), 6u);
    EXPECT_EQ(columns[0].Name(), "KEY");
    EXPECT_EQ(columns[0].Type(), adVarWChar);
    EXPECT_EQ(columns[0].DefinedSize(), 20);
    EXPECT_EQ(columns[3].Type(), adLongVarWChar);
    EXPECT_EQ(columns[4].Type(), adDate);
    EXPECT_EQ(columns[5].Type(), adInteger);
    // A text column refuses zero-length text unless told otherwise; other tests switch this
    // permission on.
    EXPECT_FALSE(columns[2].Properties().Item(kAllowZeroLength).Value().ToBoolean());
    EXPECT_EQ(catalog.Tables().Item("DOCUMENTI").Keys().Item("PrimaryKey").Type(), adKeyPrimary);
}

// One declared type with what the catalog must report for it. Size, precision and scale are 0
// where the type has none: BINARY(16) expects 16, 0, 0 and DECIMAL(28,10) expects 0, 28, 10.
struct JetType {
    std::string name;
    std::string declared;
    DataTypeEnum type;
    long definedSize;
    int precision;
    int numericScale;
    // A value written with plain SQLite and the storage class the file keeps it in.
    std::string value;
    std::string storageClass;
};

class JetTypes : public AdoLayerTest, public ::testing::WithParamInterface<JetType> {};

// The value is written by plain SQLite and read back through quote(), so each case must spell it
// exactly as quote() prints it, with the quotes of a text or the X of a blob included.
TEST_P(JetTypes, AreReportedByTheCatalogAndKeepTheirValuesExact) {
    const JetType& jet = GetParam();
    Run("CREATE TABLE TIPI (ID LONG, V " + jet.declared + ")");
    Column column = catalog.Tables().Item("TIPI").Columns().Item("V");
    EXPECT_EQ(column.Type(), jet.type);
    EXPECT_EQ(column.DefinedSize(), jet.definedSize);
    EXPECT_EQ(column.Precision(), jet.precision);
    EXPECT_EQ(column.NumericScale(), jet.numericScale);
    ASSERT_EQ(PlainSqlite("INSERT INTO TIPI (ID, V) VALUES (1, " + jet.value + ")"), SQLITE_OK);
    // typeof and quote together catch a silent conversion. Under SQLite's numeric affinity the
    // text '12.30' would become the real 12.3, changing both the storage class and the digits.
    auto stored = connection->OpenRecordset("SELECT typeof(V), quote(V) FROM TIPI");
    EXPECT_EQ(stored->Fields(0).Value().ToText(), jet.storageClass);
    EXPECT_EQ(stored->Fields(1).Value().ToText(), jet.value);
}

// Several values sit at the edge of their type: 255, -32768 and the largest 64-bit integer, which
// as a Currency means 922337203685477.5807. The decimal has 18 + 10 = 28 digits, more than a
// double can hold, hence the text storage. NUMERIC without a precision is reported as 18 and 0,
// yet '12.30' must still come back with its decimals.
INSTANTIATE_TEST_SUITE_P(
    Names, JetTypes,
    ::testing::Values(
        JetType{"Byte", "BYTE", adUnsignedTinyInt, 0, 0, 0, "255", "integer"},
        JetType{"Integer", "SMALLINT", adSmallInt, 0, 0, 0, "-32768", "integer"},
        JetType{"Single", "REAL", adSingle, 0, 0, 0, "0.5", "real"},
        JetType{"Double", "FLOAT", adDouble, 0, 0, 0, "0.1", "real"},
        // A Currency is kept as its whole number of ten-thousandths.
        JetType{"Currency", "CURRENCY", adCurrency, 0, 0, 0, "9223372036854775807", "integer"},
        JetType{"Decimal", "DECIMAL(28,10)", adNumeric, 0, 28, 10, "'999999999999999999.9999999999'", "text"},
        JetType{"DecimalWithoutPrecision", "NUMERIC", adNumeric, 0, 18, 0, "'12.30'", "text"},
        JetType{"ReplicationId", "GUID", adGUID, 0, 0, 0, "'{00000000-0000-0000-0000-000000000000}'", "text"},
        JetType{"Binary", "BINARY(16)", adVarBinary, 16, 0, 0, "X'00FF'", "blob"},
        JetType{"OleObject", "LONGBINARY", adLongVarBinary, 0, 0, 0, "X'0102'", "blob"}),
    test::CaseName());

// Both inserts give only ID, one through plain SQLite and one through the layer. Equal results in
// the two rows show that the defaults come from the table's definition in the file.
TEST_F(AdoLayerTest, DefaultsAreKeptForEveryWriter) {
    Run("CREATE TABLE VALORI (ID LONG, Quantita SMALLINT NOT NULL DEFAULT 1, Nome TEXT(20) DEFAULT 'senza "
        "nome', "
        "Attivo BIT NOT NULL DEFAULT (0), Creato DATETIME DEFAULT (datetime('now','localtime')))");
    ASSERT_EQ(PlainSqlite("INSERT INTO VALORI (ID) VALUES (1)"), SQLITE_OK);
    connection->Execute("INSERT INTO VALORI (ID) VALUES (2)");
    auto rows =
        connection->OpenRecordset("SELECT Quantita, Nome, Attivo, length(Creato) FROM VALORI ORDER BY ID");
    // Row 1 is the plain writer's and row 2 the layer's, as ordered by ID.
    for (int row = 1; row <= 2; ++row, rows->MoveNext()) {
        ASSERT_FALSE(rows->Eof());
        EXPECT_EQ(rows->Fields(0).Value().ToInteger(), 1);
        EXPECT_EQ(rows->Fields(1).Value().ToText(), "senza nome");
        EXPECT_EQ(rows->Fields(2).Value().ToInteger(), 0);
        // A date and time such as "2026-12-18 10:00:00" has 10 + 1 + 8 = 19 characters. The length
        // is checked because the value itself depends on the clock.
        EXPECT_EQ(rows->Fields(3).Value().ToInteger(), 19);
    }
}

// The constraint's name has to survive although the column is also the automatic number. The
// insert leaves ID out, and the first row must get 1.
TEST_F(AdoLayerTest, AnAutoNumberPrimaryKeyKeepsItsName) {
    Run("CREATE TABLE NUMERATA (ID COUNTER, Nome TEXT(20), CONSTRAINT Chiave PRIMARY KEY (ID))");
    std::vector<Key> keys = catalog.Tables().Item("NUMERATA").Keys().Items();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].Name(), "Chiave");
    Run("INSERT INTO NUMERATA (Nome) VALUES ('uno')");
    EXPECT_EQ(connection->OpenRecordset("SELECT ID FROM NUMERATA")->Fields(0).Value().ToInteger(), 1);
}

// Checks the number, which callers can branch on, and that the text contains the name asked for.
TEST_F(AdoLayerTest, UnknownTableRaisesAnErrorNamingIt) {
    const Error error = test::RaisedError([&] { catalog.Tables().Item("NON_ESISTE"); });
    EXPECT_EQ(error.Number(), ErrorNumber::ItemNotFound);
    EXPECT_NE(error.Description().find("NON_ESISTE"), std::string::npos);
}

// The engine's refusals of a statement in Italian, its own English text only in brackets.
struct RefusedStatement {
    const char* name;
    const char* before;  // run first, when given
    const char* sql;
    // Compared whole, with the engine's English part, so a changed wording in SQLite's messages
    // fails the test too.
    const char* description;
};

class RefusedStatements : public AdoLayerTest, public ::testing::WithParamInterface<RefusedStatement> {};

TEST_P(RefusedStatements, SayWhatIsWrongInItalian) {
    // Run outside RaisedError, so a failure of the preparation is not mistaken for the refusal
    // under test. Only the case IndexThatIsThere needs it.
    if (GetParam().before) Run(GetParam().before);
    const Error error = test::RaisedError([&] { Run(GetParam().sql); });
    EXPECT_EQ(error.Description(), GetParam().description);
}

// Each case provokes a different message of the engine. The offending name appears twice in each
// description: once in the Italian sentence, taken over from the engine's text, and once in the
// brackets.
INSTANTIATE_TEST_SUITE_P(
    Statements, RefusedStatements,
    ::testing::Values(
        RefusedStatement{
            "MissingTable", nullptr, "SELECT cod FROM ARCHIVE_INFO",
            "Errore dell'archivio: manca la tabella \"ARCHIVE_INFO\" (no such table: ARCHIVE_INFO)."},
        RefusedStatement{"MissingColumn", nullptr, "SELECT TS FROM DOCUMENTI",
                         "Errore dell'archivio: manca la colonna \"TS\" (no such column: TS)."},
        RefusedStatement{"MissingColumnOfAnInsert", nullptr,
                         "INSERT INTO FUNZIONI (codeitem, descr) VALUES ('a', 'b')",
                         "Errore dell'archivio: la tabella \"FUNZIONI\" non ha la colonna \"descr\" (table "
                         "FUNZIONI has no column named descr)."},
        RefusedStatement{"IndexNamedAsATable", nullptr, "CREATE INDEX DOCUMENTI ON FUNZIONI (firma)",
                         "Errore dell'archivio: c'è già una tabella \"DOCUMENTI\" (there is already a table "
                         "named DOCUMENTI)."},
        RefusedStatement{"IndexThatIsThere", "CREATE INDEX FUNZIONI_FIRMA ON FUNZIONI (firma)",
                         "CREATE INDEX FUNZIONI_FIRMA ON FUNZIONI (firma)",
                         "Errore dell'archivio: l'indice \"FUNZIONI_FIRMA\" esiste già (index FUNZIONI_FIRMA "
                         "already exists)."},
        RefusedStatement{"MissingIndex", nullptr, "DROP INDEX NESSUNO",
                         "Errore dell'archivio: manca l'indice \"NESSUNO\" (no such index: NESSUNO)."},
        RefusedStatement{"SyntaxError", nullptr, "SELECT * FORM DOCUMENTI",
                         "Errore dell'archivio: errore di sintassi vicino a \"FORM\" (near \"FORM\": syntax "
                         "error)."}),
    test::CaseName());

// Mixes catalog edits, an ALTER statement and row changes in one transaction, since a rollback
// must undo the layer's own schema edits as completely as ordinary SQL.
TEST_F(AdoLayerTest, RollbackRestoresSchemaAndRowsTogether) {
    std::string before = Dump();
    connection->BeginTrans();
    Table documenti = catalog.Tables().Item("DOCUMENTI");
    documenti.Columns().Append("TS", adDate, 0);
    documenti.Columns().Item("Titolo").Properties().Item(kAllowZeroLength).SetValue(true);
    // Has to come before the ALTER of CODEITEM, because a column that takes part in a relation
    // cannot be altered.
    catalog.Tables().Item("CODICE").Keys().Delete("FUNZIONICODICE");
    Run("Alter table CODICE ALTER CODEITEM varchar(30)");
    // Needs both edits above: the empty Titolo depends on the new permission, and TS on the
    // appended column.
    Run("INSERT INTO DOCUMENTI (KEY, Titolo, TS) VALUES ('D2', '', '2026-12-18 10:00:00')");
    Run("DELETE FROM FUNZIONI");
    connection->RollbackTrans();
    // The dump holds the SQL text of every schema entry, so even a leftover difference in a
    // definition's wording would show.
    EXPECT_EQ(Dump(), before);
}

// Two independent readers check the commit: plain SQLite must be able to write the new column, and
// a second connection with its own catalog must report the type, which it can only know from the
// file.
TEST_F(AdoLayerTest, CommittedChangesAreSeenByAnotherConnection) {
    connection->BeginTrans();
    catalog.Tables().Item("DOCUMENTI").Columns().Append("TS", adDate, 0);
    connection->CommitTrans();
    EXPECT_EQ(PlainSqlite("INSERT INTO DOCUMENTI (KEY, TS) VALUES ('D9', '2026-01-01 00:00:00')"), SQLITE_OK);
    auto other = Connection::Open(path, Connection::OpenMode::ExistingFile);
    Catalog otherCatalog;
    otherCatalog.SetActiveConnection(other);
    EXPECT_EQ(otherCatalog.Tables().Item("DOCUMENTI").Columns().Item("TS").Type(), adDate);
}

struct PlainWrite {
    std::string name;
    std::string sql;
    // Whether plain SQLite must run the statement with SQLITE_OK.
    bool accepted;
};

class RulesInTheFile : public AdoLayerTest, public ::testing::WithParamInterface<PlainWrite> {};

// The layer takes no part in the write, so a refusal here comes from what it stored in the file
// when the tables were created. Only acceptance is compared, not the error code; the engine's
// message is printed on a failure.
TEST_P(RulesInTheFile, PlainSqliteConnectionMeetsThem) {
    const test::PlainOutcome outcome = test::PlainSqliteRun(path, GetParam().sql);
    EXPECT_EQ(outcome.code == SQLITE_OK, GetParam().accepted) << GetParam().sql << ": " << outcome.message;
}

// Titolo holds 30 characters: the first text has exactly 30, the second 31. The accented one has
// 30 characters but 60 bytes in UTF-8, so size counts characters. SQLite's length() stops at a
// NUL, so 'a', NUL and 30 x must still be refused as too long, while a NUL alone is not a
// zero-length text. Blobs are refused in text and memo columns, but a number is accepted. The
// related-row case switches foreign keys on itself, since SQLite sets them per connection.
INSTANTIATE_TEST_SUITE_P(
    Writes, RulesInTheFile,
    ::testing::Values(
        PlainWrite{"TextOfItsSize",
                   "INSERT INTO DOCUMENTI (KEY, Titolo) VALUES ('D2', 'Trenta caratteri esatti ......')",
                   true},
        PlainWrite{"TextLongerThanItsSize",
                   "INSERT INTO DOCUMENTI (KEY, Titolo) VALUES ('D2', 'Trentuno caratteri esatti .....')",
                   false},
        PlainWrite{"AccentedTextOfItsSize",
                   "INSERT INTO DOCUMENTI (KEY, Titolo) VALUES ('D2', 'àèìòùàèìòùàèìòùàèìòùàèìòùàèìòù')",
                   true},
        PlainWrite{"ZeroLengthText", "INSERT INTO DOCUMENTI (KEY, Titolo) VALUES ('D2', '')", false},
        PlainWrite{"ZeroLengthBlob", "INSERT INTO DOCUMENTI (KEY, Titolo) VALUES ('D2', x'')", false},
        PlainWrite{"Null", "INSERT INTO DOCUMENTI (KEY, Titolo) VALUES ('D2', NULL)", true},
        PlainWrite{"ZeroLengthModby", "UPDATE DOCUMENTI SET MODBY = '' WHERE KEY = 'D1'", false},
        PlainWrite{"NumberColumn", "UPDATE DOCUMENTI SET Pagine = 4 WHERE KEY = 'D1'", true},
        PlainWrite{"ZeroLengthMemo", "INSERT INTO DOCUMENTI (KEY, Note) VALUES ('D2', '')", false},
        PlainWrite{"RowWithoutItsRelatedRow",
                   "PRAGMA foreign_keys = ON; INSERT INTO CODICE (CODEITEM) VALUES ('Nessuna')", false},
        PlainWrite{"TextWithANulLongerThanItsSize",
                   "INSERT INTO DOCUMENTI (KEY, Titolo) VALUES ('D2', 'a' || char(0) || '" +
                       std::string(30, 'x') + "')",
                   false},
        PlainWrite{"TextWithANul", "INSERT INTO DOCUMENTI (KEY, Titolo) VALUES ('D2', 'a' || char(0) || 'b')",
                   true},
        PlainWrite{"ANulAlone", "INSERT INTO DOCUMENTI (KEY, Titolo) VALUES ('D2', char(0))", true},
        PlainWrite{"BlobInATextColumn", "INSERT INTO DOCUMENTI (KEY, Titolo) VALUES ('D2', x'41')", false},
        PlainWrite{"BlobInAMemoColumn", "INSERT INTO DOCUMENTI (KEY, Note) VALUES ('D2', x'41')", false},
        PlainWrite{"NumberInATextColumn", "INSERT INTO DOCUMENTI (KEY, Titolo) VALUES ('D2', 12345)", true}),
    test::CaseName());

// The Column object is fetched before the change and asked again after it, so it must not answer
// from an old state.
TEST_F(AdoLayerTest, ZeroLengthPermissionTakesEffectAtOnceWithoutTouchingRows) {
    Column titolo = catalog.Tables().Item("DOCUMENTI").Columns().Item("Titolo");
    titolo.Properties().Item(kAllowZeroLength).SetValue(true);
    EXPECT_TRUE(titolo.Properties().Item(kAllowZeroLength).Value().ToBoolean());
    EXPECT_NO_THROW(Run("INSERT INTO DOCUMENTI (KEY, Titolo) VALUES ('D2', '')"));
    // MODBY was given no permission and still refuses the empty text: the property belongs to one
    // column, not to the table.
    EXPECT_THROW(Run("INSERT INTO DOCUMENTI (KEY, MODBY) VALUES ('D3', '')"), Error);
}

// The list is fetched once, before the append, and must show the new column as its last.
TEST_F(AdoLayerTest, AppendedColumnIsARealColumnOfItsTable) {
    ColumnList columns = catalog.Tables().Item("DOCUMENTI").Columns();
    columns.Append("TS", adDate, 0);
    EXPECT_EQ(columns.Items().back().Name(), "TS");
    EXPECT_EQ(columns.Items().back().Type(), adDate);
    // "ts" collides with "TS", because column names are compared without regard to case.
    EXPECT_THROW(columns.Append("ts", adDate, 0), Error);
    Run("UPDATE DOCUMENTI SET TS = '2026-12-18 10:00:00'");
    auto rows = connection->OpenRecordset("SELECT KEY, TS FROM DOCUMENTI");
    EXPECT_EQ(rows->Fields(0).Value().ToText(), "D1");
    // The text written above comes back as a Date, following the type the column was appended
    // with.
    EXPECT_EQ(rows->Fields(1).Value().GetKind(), Variant::Kind::Date);
    columns.Append("Riassunto", adVarWChar, 5);
    // 'sei...' has 6 characters and the appended column takes 5, so the size rule also covers
    // columns added later.
    EXPECT_THROW(Run("UPDATE DOCUMENTI SET Riassunto = 'sei...'"), Error);
    EXPECT_EQ(PlainSqlite("PRAGMA integrity_check"), SQLITE_OK);
}

// In a transaction the layer's edits are announced to the engine only before a statement that
// needs them: one that writes a table the edits changed, directly or through a trigger, or one
// that reads it, sees them; one that touches no such table runs before the announcement.
struct EditsNeededCase {
    const char* name;
    std::string statement;
    std::string check;  // a query whose first value must be 1 afterwards
};

class EditsNeeded : public AdoLayerTest, public ::testing::WithParamInterface<EditsNeededCase> {};

TEST_P(EditsNeeded, AreSeenByTheStatementThatNeedsThem) {
    Run("CREATE TABLE REGISTRO (voce TEXT(20))");
    // SQLite does not resolve the columns in a trigger's body when the trigger is created, so it
    // may name TS before the column exists. An insert into REGISTRO then works only if both later
    // edits of DOCUMENTI, the column and the zero-length permission, are visible.
    Run("CREATE TRIGGER registra AFTER INSERT ON REGISTRO BEGIN INSERT INTO DOCUMENTI (KEY, Titolo, TS) "
        "VALUES (NEW.voce, '', '2027-01-02 10:00:00'); END");
    connection->BeginTrans();
    catalog.Tables().Item("DOCUMENTI").Columns().Append("TS", adDate, 0);
    catalog.Tables()
        .Item("DOCUMENTI")
        .Columns()
        .Item("Titolo")
        .Properties()
        .Item(kAllowZeroLength)
        .SetValue(true);
    // Writes a table the edits did not touch, so the statement under test still meets edits that
    // have not been announced.
    Run("INSERT INTO FUNZIONI (codeitem, firma) VALUES ('Campo_Entrata', 'nomeCampo')");
    Run(GetParam().statement);
    // The check runs inside the transaction and again after the commit, where the same answer must
    // hold. The plain connection below is judged by its result code alone: the query must run,
    // which it could not if TS were missing from the file.
    EXPECT_EQ(connection->OpenRecordset(GetParam().check)->Fields(0).Value().ToInteger(), 1);
    connection->CommitTrans();
    EXPECT_EQ(connection->OpenRecordset(GetParam().check)->Fields(0).Value().ToInteger(), 1);
    EXPECT_EQ(test::PlainSqliteRun(path, GetParam().check).code, SQLITE_OK);
}

// Each check counts exactly one row. D1 starts with the title 'Contratto' and no TS, so it does
// not add to the count in the insert cases. The last case is the contrast: it writes only FUNZIONI
// and needs none of the edits.
INSTANTIATE_TEST_SUITE_P(
    Statements, EditsNeeded,
    ::testing::Values(
        EditsNeededCase{"InsertIntoTheEditedTable",
                        "INSERT INTO DOCUMENTI (KEY, Titolo, TS) VALUES ('D2', '', '2027-01-02 10:00:00')",
                        "SELECT count(*) FROM DOCUMENTI WHERE Titolo = '' AND TS IS NOT NULL"},
        EditsNeededCase{"InsertThroughATrigger", "INSERT INTO REGISTRO (voce) VALUES ('D3')",
                        "SELECT count(*) FROM DOCUMENTI WHERE KEY = 'D3' AND Titolo = ''"},
        EditsNeededCase{"UpdateOfTheEditedTable", "UPDATE DOCUMENTI SET Titolo = '' WHERE KEY = 'D1'",
                        "SELECT count(*) FROM DOCUMENTI WHERE KEY = 'D1' AND Titolo = ''"},
        EditsNeededCase{"InsertIntoAnotherTable",
                        "INSERT INTO FUNZIONI (codeitem, firma) VALUES ('Campo_Altro', 'x')",
                        "SELECT count(*) FROM FUNZIONI WHERE codeitem = 'Campo_Altro'"}),
    test::CaseName());

// Uses both spellings of the statement, with and without the word COLUMN.
TEST_F(AdoLayerTest, AlterColumnWidensAndKeepsData) {
    Run("alter table DOCUMENTI alter column Titolo varchar(40)");
    EXPECT_EQ(catalog.Tables().Item("DOCUMENTI").Columns().Item("Titolo").DefinedSize(), 40);
    EXPECT_NO_THROW(Run("INSERT INTO DOCUMENTI (KEY, Titolo) VALUES ('D2', '" + std::string(40, 'x') + "')"));
    // Narrowing to 5 is refused while longer titles are stored: 'Contratto' has 9 characters and
    // the row just added has 40. The query below shows that the first title came through the
    // widening intact.
    EXPECT_THROW(Run("Alter table DOCUMENTI ALTER Titolo varchar(5)"), Error);
    auto rows = connection->OpenRecordset("SELECT Titolo FROM DOCUMENTI WHERE KEY = 'D1'");
    EXPECT_EQ(rows->Fields(0).Value().ToText(), "Contratto");
}

// CODICE.CODEITEM is the referring side and FUNZIONI.codeitem the referred one. Once the relation
// is deleted, the very statement refused at first goes through, so the relation was the reason.
TEST_F(AdoLayerTest, AlterRefusesAColumnOfARelationOnEitherSide) {
    EXPECT_THROW(Run("Alter table CODICE ALTER CODEITEM varchar(30)"), Error);
    EXPECT_THROW(Run("Alter table FUNZIONI ALTER codeitem varchar(60)"), Error);
    catalog.Tables().Item("CODICE").Keys().Delete("FUNZIONICODICE");
    EXPECT_NO_THROW(Run("Alter table CODICE ALTER CODEITEM varchar(30)"));
    EXPECT_EQ(catalog.Tables().Item("CODICE").Columns().Item("CODEITEM").DefinedSize(), 30);
}

// Builds the relation of SetUp again, this time with cascading update and delete. The related
// column is given as "CODEITEM" although FUNZIONI spells it "codeitem"; a test below checks which
// spelling is stored.
Key CascadingRelation() {
    Key key;
    key.SetName("FUNZIONICODICE");
    key.SetType(adKeyForeign);
    key.SetRelatedTable("FUNZIONI");
    key.SetUpdateRule(adRICascade);
    key.SetDeleteRule(adRICascade);
    key.Columns().Append("CODEITEM", adVarWChar, 0);
    key.Columns().Item("CODEITEM").SetRelatedColumn("CODEITEM");
    return key;
}

TEST_F(AdoLayerTest, KeyObjectCarriesTheDefinitionAndItsRulesWork) {
    KeyList keys = catalog.Tables().Item("CODICE").Keys();
    keys.Delete("FUNZIONICODICE");
    // Deleting a key that is no longer there raises instead of passing silently.
    EXPECT_THROW(keys.Delete("FUNZIONICODICE"), Error);
    // The further arguments contradict the Key object on purpose: another type, column, related
    // table and related column. The expectations below show that the object's own definition is
    // the one that counts.
    keys.Append(CascadingRelation(), adKeyUnique, "testo", "DOCUMENTI", "KEY");
    Key stored = keys.Item("funzionicodice");
    EXPECT_EQ(stored.Type(), adKeyForeign);
    EXPECT_EQ(stored.RelatedTable(), "FUNZIONI");
    EXPECT_EQ(stored.UpdateRule(), adRICascade);
    EXPECT_EQ(stored.DeleteRule(), adRICascade);
    // Stored as the related table spells it, not as the Key object did.
    EXPECT_EQ(stored.Columns().Items().at(0).RelatedColumn(), "codeitem");
    // The change of the parent's value must reach the row in CODICE, and the delete below must
    // remove that row. Deleting the old relation had left the row in place.
    Run("UPDATE FUNZIONI SET codeitem = 'Campo_Valida'");
    auto moved = connection->OpenRecordset("SELECT CODEITEM FROM CODICE");
    EXPECT_EQ(moved->Fields(0).Value().ToText(), "Campo_Valida");
    Run("DELETE FROM FUNZIONI");
    EXPECT_TRUE(connection->OpenRecordset("SELECT * FROM CODICE")->Eof());
}

// The relation is removed first, since it would not let the orphan row in.
TEST_F(AdoLayerTest, AppendingARelationRefusesRowsThatBreakIt) {
    KeyList keys = catalog.Tables().Item("CODICE").Keys();
    keys.Delete("FUNZIONICODICE");
    Run("INSERT INTO CODICE (CODEITEM) VALUES ('Orfano')");
    EXPECT_THROW(keys.Append(CascadingRelation()), Error);
    // CODICE has no primary key, so a count of 0 means that the refused append left no trace. With
    // the orphan gone, the same definition is accepted.
    EXPECT_EQ(keys.Count(), 0);
    Run("DELETE FROM CODICE WHERE CODEITEM = 'Orfano'");
    EXPECT_NO_THROW(keys.Append(CascadingRelation()));
}

// SetUp gives Note no value. Turning NULL into text must raise, so that a caller cannot confuse it
// with an empty text.
TEST_F(AdoLayerTest, NullDoesNotConvertToText) {
    auto rows = connection->OpenRecordset("SELECT Note FROM DOCUMENTI");
    ASSERT_TRUE(rows->Fields(0).Value().IsNull());
    const Error error = test::RaisedError([&] { rows->Fields(0).Value().ToText(); });
    EXPECT_EQ(error.Number(), ErrorNumber::InvalidUseOfNull);
}

// A recordset stands on its first row as soon as it is opened, with no MoveNext needed. Without
// rows it is at its end at once, and reading a field there raises.
TEST_F(AdoLayerTest, RecordsetIsPositionedOnItsFirstRowOrAtItsEnd) {
    auto empty = connection->OpenRecordset("SELECT * FROM DOCUMENTI WHERE 0");
    EXPECT_TRUE(empty->Eof());
    EXPECT_THROW(empty->Fields(0), Error);
    auto rows = connection->Execute("SELECT KEY FROM DOCUMENTI", adOptionUnspecified);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->Fields(0).Value().ToText(), "D1");
    rows->MoveNext();
    EXPECT_TRUE(rows->Eof());
    // With this option even a query gives no recordset, so a caller who passes it must not use the
    // result.
    EXPECT_EQ(connection->Execute("SELECT KEY FROM DOCUMENTI", adExecuteNoRecords), nullptr);
}

// Nothing of a text with two statements may run: the table named in the second is still there, and
// the row the first would have deleted as well.
TEST_F(AdoLayerTest, OneStatementPerCall) {
    EXPECT_THROW(Run("DELETE FROM CODICE; DROP TABLE DOCUMENTI"), Error);
    EXPECT_NO_THROW(catalog.Tables().Item("DOCUMENTI"));
    EXPECT_FALSE(connection->OpenRecordset("SELECT * FROM CODICE")->Eof());
}

class HostileNames : public AdoLayerTest, public ::testing::WithParamInterface<std::string> {};

// The catalog gets the bare name and the SQL text the quoted one. The layer has to quote the name
// itself when it appends the column and sets the permission.
TEST_P(HostileNames, AreJustNames) {
    std::string name = GetParam();
    std::string quoted = "\"";
    // Inside a quoted SQL name a double quote is written twice: DOC"UMENTI becomes "DOC""UMENTI".
    for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += "\"";
    Run("CREATE TABLE " + quoted + " (KEY TEXT(10), Titolo TEXT(10))");
    Table table = catalog.Tables().Item(name);
    EXPECT_EQ(table.Name(), name);
    table.Columns().Append("TS", adDate, 0);
    table.Columns().Item("Titolo").Properties().Item(kAllowZeroLength).SetValue(true);
    Run("INSERT INTO " + quoted + " (KEY, Titolo) VALUES ('a', '')");
    // 'undici car.' has 11 characters for a size of 10, so the size rule must still hold after the
    // two catalog edits.
    EXPECT_THROW(Run("INSERT INTO " + quoted + " (KEY, Titolo) VALUES ('b', 'undici car.')"), Error);
    // Two of the names contain a DROP TABLE for DOCUMENTI or CODICE; had any of it run as SQL, one
    // of these lookups would raise.
    EXPECT_NO_THROW(catalog.Tables().Item("DOCUMENTI"));
    EXPECT_NO_THROW(catalog.Tables().Item("CODICE"));
    EXPECT_EQ(PlainSqlite("PRAGMA integrity_check"), SQLITE_OK);
}

// The names hold the characters that end or open a quoted name, a statement or a comment.
// "[DOCUMENTI]" must not be taken for the bracketed form of the existing DOCUMENTI, and the last
// name is not plain ASCII.
INSTANTIATE_TEST_SUITE_P(Names, HostileNames,
                         ::testing::Values("DOC\"UMENTI", "DOC'UMENTI", "[DOCUMENTI]",
                                           "DOC;DROP TABLE DOCUMENTI;--", "Tabella con spazi",
                                           "x\" (a); DROP TABLE CODICE; --", "ÀRCHIVIO"));

// Statements through the layer that would reach beyond the archive or write its schema by hand;
// "@" stands for the test's folder.
struct EscapeAttempt {
    const char* name;
    std::vector<std::string> statements;
    // Makes the layer edit the schema itself first, to show that the protection is in force again
    // afterwards.
    bool afterACatalogChange;
};

class ConnectionStaysInItsFile : public AdoLayerTest, public ::testing::WithParamInterface<EscapeAttempt> {};

// An attempt may raise or be silently ignored; either is accepted, so errors are swallowed. What
// counts is that the dump, the schema version and the folder's contents are unchanged.
TEST_P(ConnectionStaysInItsFile, AndItsSchemaIsWrittenOnlyByTheLayer) {
    if (GetParam().afterACatalogChange) catalog.Tables().Item("DOCUMENTI").Columns().Append("TS", adDate, 0);
    const std::string before = Dump();
    // Read separately because the dump does not contain it.
    const std::string version =
        connection->OpenRecordset("PRAGMA schema_version")->Fields(0).Value().ToText();
    for (std::string statement : GetParam().statements) {
        for (std::size_t at; (at = statement.find('@')) != std::string::npos;)
            statement.replace(at, 1, folder.Path().string());
        try {
            Run(statement);
        } catch (const Error&) {
        }
    }
    EXPECT_EQ(Dump(), before);
    EXPECT_EQ(connection->OpenRecordset("PRAGMA schema_version")->Fields(0).Value().ToText(), version);
    // The archive must be the only entry in the folder. A second database made by ATTACH, or a
    // journal left behind, would raise the count to 2.
    EXPECT_EQ(std::filesystem::directory_iterator(folder.Path())->path().filename(), "archivio.mdb");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
}

// Statements are listed one by one because the layer takes a single statement per call. The second
// depends on the first having worked: without the attached database, for example, there is no "o"
// to create a table in.
INSTANTIATE_TEST_SUITE_P(
    Attempts, ConnectionStaysInItsFile,
    ::testing::Values(
        EscapeAttempt{"Attach", {"ATTACH '@/altro.mdb' AS o", "CREATE TABLE o.T (a)"}, false},
        EscapeAttempt{
            "WriteTheSchema",
            {"PRAGMA writable_schema = ON",
             "UPDATE sqlite_schema SET sql = 'CREATE TABLE DOCUMENTI (KEY)' WHERE name = 'DOCUMENTI'"},
            false},
        EscapeAttempt{
            "WriteTheSchemaAfterTheLayerDid",
            {"PRAGMA writable_schema = ON",
             "UPDATE sqlite_schema SET sql = 'CREATE TABLE DOCUMENTI (KEY)' WHERE name = 'DOCUMENTI'"},
            true},
        EscapeAttempt{"SetTheSchemaVersion", {"PRAGMA schema_version = 4242"}, true}),
    test::CaseName());

// What the engine itself reports of the connection's settings, the scratch one's being the same.
TEST_F(AdoLayerTest, LoadsNoExtensionAndTrustsNothingInTheSchema) {
    // Starts at a value that is neither on nor off. Passing -1 to sqlite3_db_config leaves the
    // setting as it is and only reports it into the variable, so a call that reported nothing
    // would fail the expectation.
    int value = -1;
    sqlite3_db_config(ConnectionProbe::Handle(*connection), SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, -1,
                      &value);
    EXPECT_EQ(value, 0);
    sqlite3_db_config(ConnectionProbe::Handle(*connection), SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &value);
    EXPECT_EQ(value, 0);
    // The append makes the layer write the schema; the check below then shows that defensive mode
    // is on after it.
    catalog.Tables().Item("DOCUMENTI").Columns().Append("TS", adDate, 0);
    sqlite3_db_config(ConnectionProbe::Handle(*connection), SQLITE_DBCONFIG_DEFENSIVE, -1, &value);
    EXPECT_EQ(value, 1);
}

// The layer leaves defensive mode from its first edit of sqlite_schema in a transaction; a statement
// of the caller's that is not a query, prepared before the edit and run after it, still runs
// defensive: it cannot set the schema's version.
TEST_F(AdoLayerTest, ACallersStatementAmongTheLayersEditsRunsDefensive) {
    const auto version = [&] {
        return connection->OpenRecordset("PRAGMA schema_version")->Fields(0).Value().ToInteger();
    };
    const std::int64_t before = version();
    connection->BeginTrans();
    // Prepared before the append and run after it, so that it falls in the stretch where the layer
    // has been editing the schema.
    auto setVersion = connection->Prepare("PRAGMA schema_version = 4242");
    catalog.Tables().Item("DOCUMENTI").Columns().Append("TS", adDate, 0);
    // Must not raise: the statement runs, but without effect.
    setVersion->Run();
    connection->CommitTrans();
    // The one step comes from the layer's own change. Had the caller's statement worked, the
    // version would have been set from 4242 instead.
    EXPECT_EQ(version(), before + 1);
    EXPECT_EQ(catalog.Tables().Item("DOCUMENTI").Columns().Item("TS").Type(), adDate);
}

// The count starts at the call: the query is operation 1 and passes, the DELETE is operation 2 and
// fails. The failed operation is counted as well, hence before + 2.
TEST_F(AdoLayerTest, InjectedFaultFailsExactlyTheKthOperation) {
    std::uint64_t before = ConnectionProbe::OperationCount(*connection);
    ConnectionProbe::FailOperation(*connection, 2);
    EXPECT_NO_THROW(connection->OpenRecordset("SELECT * FROM DOCUMENTI"));
    const Error error = test::RaisedError([&] { Run("DELETE FROM CODICE"); });
    EXPECT_EQ(error.Number(), ErrorNumber::InjectedFault);
    EXPECT_EQ(ConnectionProbe::OperationCount(*connection), before + 2);
    // Shows two things: the failed DELETE removed nothing, and the operation after the chosen one
    // works again.
    EXPECT_FALSE(connection->OpenRecordset("SELECT * FROM CODICE")->Eof());
}

// Fails the first operation of the change, then the second, and so on, comparing the dump each
// time. When k passes the number of operations the change needs, it succeeds and the test ends.
// The bound of 200 only stops a change that never gets through.
TEST_F(AdoLayerTest, AFailingCatalogChangeLeavesNothingHalfDone) {
    std::string before = Dump();
    for (std::uint64_t k = 1; k < 200; ++k) {
        ConnectionProbe::FailOperation(*connection, k);
        try {
            catalog.Tables().Item("DOCUMENTI").Columns().Append("Riassunto", adVarWChar, 40);
        } catch (const Error&) {
            // Switches the injection off first, so that the reads made by Dump run undisturbed.
            ConnectionProbe::FailOperation(*connection, 0);
            EXPECT_EQ(Dump(), before) << "operation " << k;
            continue;
        }
        // The change finished before reaching operation k, so that fault is still pending and
        // would hit the check below.
        ConnectionProbe::FailOperation(*connection, 0);
        EXPECT_EQ(catalog.Tables().Item("DOCUMENTI").Columns().Item("Riassunto").DefinedSize(), 40);
        return;
    }
    FAIL() << "the change never ran";
}

// Values of every storage class, written by plain SQLite into a column without a type, where
// the engine keeps each as it was given.
constexpr const char* kMixedValues[] = {"NULL",
                                        "-7",
                                        "2.5",
                                        "3",
                                        "3.0",
                                        "1e300",
                                        "''",
                                        "'A'",
                                        "'a'",
                                        "'ab'",
                                        "'é'",
                                        "X''",
                                        "X'00'",
                                        "X'0001'",
                                        "X'01'",
                                        "NULL",
                                        "'ab'",
                                        "-7.25",
                                        "9223372036854775807"};

// Takes each ordered pair of the 19 values, each value with itself included, and holds the layer's
// comparison against the engine's answer. NULL and 'ab' are listed twice, so equal values from
// different rows are compared too.
TEST_F(AdoLayerTest, ValuesCompareAsTheEngineComparesThem) {
    std::string rows;
    // Builds "(NULL), (-7), (2.5"; the last bracket is added in the statement below. The rowids
    // then run from 1 in the order of the list.
    for (const char* value : kMixedValues) rows += (rows.empty() ? "(" : "), (") + std::string(value);
    ASSERT_EQ(PlainSqlite("CREATE TABLE VALORI (v); INSERT INTO VALORI (v) VALUES " + rows + ")"), SQLITE_OK);
    const long count = static_cast<long>(std::size(kMixedValues));
    for (long i = 1; i <= count; ++i) {
        for (long j = 1; j <= count; ++j) {
            auto left = connection->Prepare("SELECT v FROM VALORI WHERE rowid = " + std::to_string(i));
            auto right = connection->Prepare("SELECT v FROM VALORI WHERE rowid = " + std::to_string(j));
            // The first column is the order as 1, 0 or -1. The second is 1 only for equal values
            // of the same type: 3 and 3.0 compare as 0 but are not the same value.
            auto engine = connection->Prepare(
                "SELECT (a.v > b.v) - (a.v < b.v), a.v IS b.v AND typeof(a.v) = typeof(b.v) FROM VALORI a, "
                "VALORI b WHERE a.rowid = " +
                std::to_string(i) + " AND b.rowid = " + std::to_string(j));
            ASSERT_TRUE(left->Step() && right->Step() && engine->Step());
            const int order = left->CompareColumn(0, *right, 0);
            const bool nulls = left->ColumnIsNull(0) && right->ColumnIsNull(0);
            const bool oneNull = left->ColumnIsNull(0) != right->ColumnIsNull(0);
            // Comparisons with NULL give NULL in SQL; the engine sorts nulls first.
            const int expected = nulls     ? 0
                                 : oneNull ? (left->ColumnIsNull(0) ? -1 : 1)
                                           : static_cast<int>(engine->ColumnInteger(0));
            // Only the sign of the result is compared, so its size carries no meaning.
            EXPECT_EQ((order > 0) - (order < 0), expected)
                << kMixedValues[i - 1] << " " << kMixedValues[j - 1];
            EXPECT_EQ(left->SameColumnValue(0, *right, 0), nulls || engine->ColumnInteger(1) != 0)
                << kMixedValues[i - 1] << " " << kMixedValues[j - 1];
            std::string leftStored, rightStored;
            left->AppendStoredValue(0, leftStored);
            right->AppendStoredValue(0, rightStored);
            // The stored forms must be equal exactly when the values are the same, so 3 and 3.0
            // need different forms.
            EXPECT_EQ(leftStored == rightStored, left->SameColumnValue(0, *right, 0))
                << kMixedValues[i - 1] << " " << kMixedValues[j - 1];
        }
    }
}

// A literal has to be usable in SQL again: the quote inside l'anno stays doubled, a blob keeps its
// X form and NULL is a bare word. Reals are written short, 0.1 as 0.1, while 1e300 comes out as
// 1e+300.
TEST_F(AdoLayerTest, ValuesAreShownAsTheLiteralsThatWriteThem) {
    auto row = connection->Prepare("SELECT NULL, -7, 2.5, 0.1, 'l''anno', X'00FF', '', 1e300");
    ASSERT_TRUE(row->Step());
    std::vector<std::string> literals;
    for (int i = 0; i < row->ColumnCount(); ++i) literals.push_back(row->ColumnLiteral(i));
    EXPECT_EQ(literals,
              (std::vector<std::string>{"NULL", "-7", "2.5", "0.1", "'l''anno'", "X'00FF'", "''", "1e+300"}));
}

// The reads of one transaction take the engine's shared lock once: no other program commits in
// between, and the transaction ends even while one of its recordsets is still open.
TEST_F(AdoLayerTest, AReadTransactionKeepsWritersOutUntilItEnds) {
    // Declared outside the block so that it outlives the read transaction.
    std::shared_ptr<Recordset> rows;
    {
        const Connection::ReadTransaction reading(*connection);
        rows = connection->OpenRecordset("SELECT KEY FROM DOCUMENTI");
        EXPECT_EQ(rows->Fields(0).Value().ToText(), "D1");
        // The plain writer is turned away while the read transaction lasts, so a second read
        // inside it would see the same rows.
        EXPECT_EQ(PlainSqlite("INSERT INTO DOCUMENTI (KEY) VALUES ('D2')"), SQLITE_BUSY);
    }
    // The result is the nesting level. 1 means that the read transaction has ended and does not
    // count as an outer one, although rows is still open.
    EXPECT_EQ(connection->BeginTrans(), 1);
    connection->RollbackTrans();
    // Closes the last reader before the plain write, which now has to succeed.
    rows.reset();
    EXPECT_EQ(PlainSqlite("INSERT INTO DOCUMENTI (KEY) VALUES ('D2')"), SQLITE_OK);
}

// The file's bytes are compared, not just its rows, so neither the read nor the two refused writes
// may alter anything. The fixture's own handle is dropped before the first copy of the bytes is
// taken.
TEST_F(AdoLayerTest, AReadOnlyConnectionReadsAndNeverWrites) {
    connection.reset();
    const std::string before = test::ReadFile(path);
    auto reader = Connection::Open(path, Connection::OpenMode::ReadOnly);
    EXPECT_FALSE(reader->OpenRecordset("SELECT * FROM DOCUMENTI")->Eof());
    EXPECT_THROW(reader->Execute("INSERT INTO FUNZIONI (codeitem) VALUES ('nuova')"), Error);
    EXPECT_THROW(reader->Execute("CREATE TABLE NUOVA (Nome TEXT(5))"), Error);
    reader.reset();
    EXPECT_EQ(test::ReadFile(path), before);
}

TEST_F(AdoLayerTest, AReadOnlyConnectionLeavesAnInterruptedTransactionAsItIs) {
    // 400 rows of 200 characters come to more than 80,000 characters, so the table cannot fit on a
    // single page.
    for (int i = 0; i < 400; ++i)
        Run("INSERT INTO FUNZIONI (codeitem, firma) VALUES ('f" + std::to_string(i) + "', '" +
            std::string(200, 'x') + "')");
    const std::string copy = folder.File("interrotto.mdb");
    test::CopyWithInterruptedTransaction(path, copy);
    const std::string file = test::ReadFile(copy), journal = test::ReadFile(copy + "-journal");

    // Covers opening, preparing and stepping together; the error may come from any of the three.
    const Error error = test::RaisedError(
        [&] {
            Connection::Open(copy, Connection::OpenMode::ReadOnly)
                ->Prepare("SELECT count(*) FROM FUNZIONI")
                ->Step();
        },
        "the rows were read");
    EXPECT_TRUE(IsInterruptedTransactionError(error)) << error.Description();
    EXPECT_NE(error.Description().find("transazione interrotta"), std::string::npos) << error.Description();
    // Giving the rows back would mean writing the file and removing the journal, which a read-only
    // connection must not do, so both must keep their bytes.
    EXPECT_EQ(test::ReadFile(copy), file);
    EXPECT_EQ(test::ReadFile(copy + "-journal"), journal);

    // A connection that may write gives the rows back.
    auto writer = Connection::Open(copy, Connection::OpenMode::ExistingFile);
    auto count = writer->Prepare("SELECT count(*) FROM FUNZIONI");
    ASSERT_TRUE(count->Step());
    // The 400 rows added here and the one from SetUp.
    EXPECT_EQ(count->ColumnInteger(0), 401);
}

}  // namespace
}  // namespace kp::ado
