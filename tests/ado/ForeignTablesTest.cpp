// Tables the layer did not make, each made by plain SQLite: an operation on one either makes
// exactly the right edit or refuses, naming the table and saying why; and what the layer's own
// CREATE TABLE is given it keeps or refuses.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "ado/Catalog.h"
#include "ado/Connection.h"
#include "platform/Error.h"
#include "tests/support/CaseName.h"
#include "tests/support/PlainSqlite.h"
#include "tests/support/TemporaryFolder.h"

namespace kp::ado {
namespace {

using test::PrintTo;

// Gives each test an archive of its own in a temporary folder and two ways into it: Plain and
// PlainAccepts go through plain SQLite, Refusal goes through the layer. A test usually builds a
// table the first way, changes it the second way, then looks at the file again through plain
// SQLite.
class ForeignTablesTest : public ::testing::Test {
  protected:
    // The layer creates the archive first, and the connection it returns is dropped at once, so
    // the fixture holds none while a plain client writes.
    void SetUp() override { Connection::Open(path, Connection::OpenMode::CreateFile); }

    // The ASSERT needs a function that returns void, and it leaves this function alone: after a
    // failed setup statement the test body goes on, so later failures may merely follow from this
    // one.
    void Plain(const std::string& sql) {
        const test::PlainOutcome outcome = test::PlainSqliteRun(path, sql);
        ASSERT_EQ(outcome.code, SQLITE_OK) << sql << ": " << outcome.message;
    }

    // True when a plain client's statement runs.
    bool PlainAccepts(const std::string& sql) {
        return test::PlainSqliteRun(path, "PRAGMA foreign_keys = ON; " + sql).code == SQLITE_OK;
    }

    // What the layer says when the change is made; empty when it is.
    template <class Change>
    std::string Refusal(Change change) {
        // Each call opens a connection and a catalog of its own, so a change is judged against
        // what the file holds, not against what an earlier call had loaded. The effects of an
        // accepted change stay in the file for the next call.
        auto connection = Connection::Open(path, Connection::OpenMode::ExistingFile);
        Catalog catalog;
        catalog.SetActiveConnection(connection);
        try {
            change(*connection, catalog);
        } catch (const Error& error) {
            // Only the layer's Error becomes text to compare; an exception of another type escapes
            // and fails the test.
            return error.Description();
        }
        return "";
    }

    // Must stay declared before path: members are initialised in the order of their declaration,
    // and path asks the folder for its file name.
    test::TemporaryFolder folder;
    std::string path = folder.File("archivio.mdb");
};

// A column declared by another program, widened as the conversion widens its columns.
struct DeclaredColumn {
    std::string name;
    // Placed right after the column's name in the CREATE TABLE; an empty text declares a column
    // without a type.
    std::string declaration;
    // The layer's refusal; empty when it widens the column.
    std::string refusal;
};

// The text SQLite stores for the table, which shows an edit to the definition down to its spacing.
// The comparison of names respects case, so the tests that use it create the table as ALTRO in
// capitals.
constexpr const char* kStoredAltro = "SELECT sql FROM sqlite_schema WHERE name = 'ALTRO'";

class AlterForeignColumn : public ForeignTablesTest, public ::testing::WithParamInterface<DeclaredColumn> {};

TEST_P(AlterForeignColumn, ChangesNoAffinityAndLeavesTheFileSound) {
    // The value shows the column's affinity: a text column keeps '0012', while one of numeric
    // affinity stores the integer 12. Changing the declaration alone would leave that integer
    // under a column now declared as text.
    Plain("CREATE TABLE ALTRO (NOME " + GetParam().declaration + "); INSERT INTO ALTRO VALUES ('0012')");
    const std::string before = test::PlainSqliteValue(path, kStoredAltro);
    EXPECT_EQ(Refusal([](Connection& connection, Catalog&) {
                  connection.Execute("Alter table ALTRO ALTER NOME varchar(100)");
              }),
              GetParam().refusal);
    if (!GetParam().refusal.empty()) {
        // A refusal must come without a partial edit, so the stored definition has to be the same
        // text as before.
        EXPECT_EQ(test::PlainSqliteValue(path, kStoredAltro), before);
    }
    EXPECT_EQ(test::PlainSqliteValue(path, "PRAGMA integrity_check"), "ok");
}

// Expected for the columns the layer does not take for text at all: the numeric ones, the one
// without a type and the BLOB.
const std::string kNotText =
    "Cambio di tipo non ammesso per la colonna \"NOME\" della tabella \"ALTRO\": si possono cambiare solo "
    "tipo e "
    "dimensione dei testi.";

// Expected for a declaration such as MEMO, which passes as text for the layer but not for the
// engine. SQLite derives affinity from pieces of the type name, and MEMO contains none of INT,
// CHAR, CLOB, TEXT, BLOB, REAL, FLOA or DOUB, so it falls to NUMERIC.
std::string AffinityRefusal(const std::string& declared) {
    return "Cambio di tipo non ammesso per la colonna \"NOME\" della tabella \"ALTRO\": è dichiarata \"" +
           declared +
           "\", che il motore del database conserva diversamente da un testo, e le sue righe non vengono "
           "riscritte.";
}

// TEXT, VARCHAR and CLOB all have text affinity, the same as the new varchar(100), so those three
// are widened without touching a row.
INSTANTIATE_TEST_SUITE_P(
    Declarations, AlterForeignColumn,
    ::testing::Values(DeclaredColumn{"Text", "TEXT", ""}, DeclaredColumn{"Varchar", "VARCHAR(20)", ""},
                      DeclaredColumn{"Clob", "CLOB", ""}, DeclaredColumn{"Numeric", "NUMERIC", kNotText},
                      DeclaredColumn{"Decimal", "DECIMAL(10, 2)", kNotText},
                      DeclaredColumn{"Untyped", "", kNotText}, DeclaredColumn{"Blob", "BLOB", kNotText},
                      DeclaredColumn{"MemoOfNumericAffinity", "MEMO", AffinityRefusal("MEMO")}),
    test::CaseName());

// A column that plain SQLite added, its literal or its type's numbers written as the engine
// reads them: the catalog reads the table, and what it reports of the column.
struct AddedColumn {
    std::string name;
    // Unlike the declaration in DeclaredColumn, this one includes the column's name, since it
    // follows ADD COLUMN directly.
    std::string declaration;
    DataTypeEnum type;
    long definedSize;
};

class AddedForeignColumn : public ForeignTablesTest, public ::testing::WithParamInterface<AddedColumn> {};

TEST_P(AddedForeignColumn, IsReadWithTheRestOfItsTable) {
    // SQLite carries the text of an added column into the stored CREATE TABLE as it was written,
    // so the catalog has to read these unusual literals to read the table at all, Titolo included.
    Plain("CREATE TABLE DOCUMENTI (Titolo VARCHAR(20)); ALTER TABLE DOCUMENTI ADD COLUMN " +
          GetParam().declaration);
    auto connection = Connection::Open(path, Connection::OpenMode::ExistingFile);
    Catalog catalog;
    catalog.SetActiveConnection(connection);
    std::vector<Column> columns = catalog.Tables().Item("DOCUMENTI").Columns().Items();
    // Has to be an ASSERT: columns[1] below would read past the end if the added column were
    // missing.
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[1].Name(), "Peso");
    EXPECT_EQ(columns[1].Type(), GetParam().type);
    EXPECT_EQ(columns[1].DefinedSize(), GetParam().definedSize);
}

// Sizes are expected as numbers, whatever their notation: TEXT(+5) reports 5 and VARCHAR(0x10)
// reports 16. Types other than sized text report 0, even DECIMAL(+10, 2), whose numbers are not a
// text size.
INSTANTIATE_TEST_SUITE_P(
    Literals, AddedForeignColumn,
    ::testing::Values(AddedColumn{"Exponent", "Peso REAL DEFAULT 1e+5", adSingle, 0},
                      AddedColumn{"LeadingDot", "Peso REAL DEFAULT .5", adSingle, 0},
                      AddedColumn{"SignedExponent", "Peso DOUBLE DEFAULT -1.5e-3", adDouble, 0},
                      AddedColumn{"SignedSize", "Peso TEXT(+5)", adVarWChar, 5},
                      AddedColumn{"HexadecimalSize", "Peso VARCHAR(0x10)", adVarWChar, 16},
                      AddedColumn{"SignedHexadecimal", "Peso INTEGER DEFAULT -0x10", adInteger, 0},
                      AddedColumn{"SignedBlob", "Peso BLOB DEFAULT -x'00'", adLongVarBinary, 0},
                      AddedColumn{"SignedString", "Peso VARCHAR(9) DEFAULT -'x'", adVarWChar, 9},
                      AddedColumn{"SignedNull", "Peso VARCHAR(9) DEFAULT +NULL", adVarWChar, 9},
                      AddedColumn{"TrailingDot", "Peso DECIMAL(+10, 2) DEFAULT 1.", adNumeric, 0}),
    test::CaseName());

// A column of no type or of BLOB type is no text column of the catalog's.
TEST_F(ForeignTablesTest, AColumnOfNoTextTypeIsNotATextColumn) {
    Plain("CREATE TABLE ALTRO (a, b BLOB, c NUMERIC, d TEXT, e CHARACTER(10))");
    auto connection = Connection::Open(path, Connection::OpenMode::ExistingFile);
    Catalog catalog;
    catalog.SetActiveConnection(connection);
    std::vector<DataTypeEnum> types;
    for (Column& column : catalog.Tables().Item("ALTRO").Columns().Items()) types.push_back(column.Type());
    // In order: no type and BLOB both read as long binary, NUMERIC as numeric, TEXT without a size
    // as long text, and CHARACTER(10) as sized text.
    EXPECT_EQ(types, (std::vector<DataTypeEnum>{adLongVarBinary, adLongVarBinary, adNumeric, adLongVarWChar,
                                                adVarWChar}));
    // Column "a" reads as binary, so a rule about empty text has no meaning for it and setting the
    // property must be refused. The lambda works on the catalog that Refusal passes in, not on the
    // one opened above.
    EXPECT_EQ(
        Refusal([](Connection&, Catalog& other) {
            other.Tables()
                .Item("ALTRO")
                .Columns()
                .Item("a")
                .Properties()
                .Item(kAllowZeroLength)
                .SetValue(false);
        }),
        "La proprietà \"Jet OLEDB:Allow Zero Length\" si applica solo alle colonne di testo; \"a\" della "
        "tabella \"ALTRO\" non lo è.");
}

// A text column given rules it did not have: the rows are read first.
TEST_F(ForeignTablesTest, RulesGivenToAColumnAreCheckedAgainstItsRows) {
    // One row for each rule to come: a blob, which text affinity leaves as a blob, an empty text,
    // and a text of 12 characters.
    Plain("CREATE TABLE ALTRO (NOME TEXT); INSERT INTO ALTRO VALUES (x'41'), (''), ('" +
          std::string(12, 'n') + "')");
    // Builds a change for Refusal. The size comes as text because it is pasted into the statement.
    auto alter = [](const char* size) {
        return [size](Connection& connection, Catalog&) {
            connection.Execute(std::string("Alter table ALTRO ALTER NOME varchar(") + size + ")");
        };
    };
    // Size 20 has room for the 12 characters, so the blob is the one obstacle here.
    EXPECT_EQ(Refusal(alter("20")),
              "Impossibile fare della colonna \"NOME\" della tabella \"ALTRO\" una colonna di "
              "solo testo: alcuni valori sono dati binari.");
    Plain("DELETE FROM ALTRO WHERE typeof(NOME) = 'blob'");
    // With the blob gone, the length decides: 12 characters do not fit in 10, but they fit exactly
    // in 12, the next size tried.
    EXPECT_EQ(Refusal(alter("10")),
              "Impossibile ridurre la colonna \"NOME\" della tabella \"ALTRO\" a 10 caratteri: alcuni valori "
              "sono più "
              "lunghi.");
    EXPECT_EQ(Refusal(alter("12")), "");
    // The empty text is still among the rows, so a rule against it would be broken from the start.
    EXPECT_EQ(Refusal([](Connection&, Catalog& catalog) {
                  catalog.Tables()
                      .Item("ALTRO")
                      .Columns()
                      .Item("NOME")
                      .Properties()
                      .Item(kAllowZeroLength)
                      .SetValue(false);
              }),
              "La colonna \"NOME\" della tabella \"ALTRO\" contiene già testi di lunghezza zero.");
    // The limit has to hold for a plain client too, so it must be in the table's own definition:
    // 13 characters are refused after the change to 12. The empty text on the next line still goes
    // in, since the refused rule must have left nothing behind.
    EXPECT_FALSE(PlainAccepts("INSERT INTO ALTRO VALUES ('" + std::string(13, 'n') + "')"));
    EXPECT_TRUE(PlainAccepts("INSERT INTO ALTRO VALUES ('')"));
}

// A CONSTRAINT name standing alone at the end of a column names no rule the layer adds; a rule of
// the layer's form that another program named is reported, and changed, as it behaves.
TEST_F(ForeignTablesTest, ZeroLengthRulesBesideNamesAreReportedAsTheyBehave) {
    // Column a ends in a name with no constraint after it, which SQLite accepts; column b has a
    // zero-length rule of the layer's form under a name of its own.
    Plain(
        "CREATE TABLE ALTRO (a VARCHAR(5) CONSTRAINT c1, b VARCHAR(5) CONSTRAINT c2 CHECK (CAST(b AS BLOB) "
        "<> "
        "x''))");
    // Opens the file anew at each call, so the answers after the changes come from the stored
    // definition rather than from a catalog loaded earlier.
    auto allowsZeroLength = [&](const char* column) {
        auto connection = Connection::Open(path, Connection::OpenMode::ExistingFile);
        Catalog catalog;
        catalog.SetActiveConnection(connection);
        return catalog.Tables()
            .Item("ALTRO")
            .Columns()
            .Item(column)
            .Properties()
            .Item(kAllowZeroLength)
            .Value()
            .ToBoolean();
    };
    auto setAllowZeroLength = [](const char* column, bool allow) {
        return [=](Connection&, Catalog& catalog) {
            catalog.Tables()
                .Item("ALTRO")
                .Columns()
                .Item(column)
                .Properties()
                .Item(kAllowZeroLength)
                .SetValue(allow);
        };
    };
    // The two columns start opposite and are then swapped, so both adding a rule and removing one
    // are covered, first as the catalog reports them and then as a plain client meets them.
    EXPECT_TRUE(allowsZeroLength("a"));
    EXPECT_FALSE(allowsZeroLength("b"));
    EXPECT_FALSE(PlainAccepts("INSERT INTO ALTRO (b) VALUES ('')"));
    EXPECT_EQ(Refusal(setAllowZeroLength("a", false)), "");
    EXPECT_EQ(Refusal(setAllowZeroLength("b", true)), "");
    EXPECT_FALSE(allowsZeroLength("a"));
    EXPECT_TRUE(allowsZeroLength("b"));
    EXPECT_FALSE(PlainAccepts("INSERT INTO ALTRO (a) VALUES ('')"));
    EXPECT_TRUE(PlainAccepts("INSERT INTO ALTRO (b) VALUES ('')"));
    // The new check stands before CONSTRAINT c1; put after it, the check would take c1 as its
    // name. The rule of b goes together with its name c2, so no lone name is left in its place.
    EXPECT_EQ(
        test::PlainSqliteValue(path, kStoredAltro),
        "CREATE TABLE ALTRO (a VARCHAR(5) CHECK (CAST(\"a\" AS BLOB) <> x'') CONSTRAINT c1, b VARCHAR(5))");
}

// A relation may refer to columns that a unique index of the related table covers, as the engine
// allows: one over all its rows, of the columns' own collations.
TEST_F(ForeignTablesTest, ARelationRefersToAUniqueIndexAsToAUniqueKey) {
    // Of the three unique indexes only fc can serve as a key: fa leaves out the rows where a > ''
    // does not hold, and fb compares in BINARY while its column is NOCASE. The rows of both tables
    // match, so a refusal cannot come from the data.
    Plain(
        "CREATE TABLE FUNC (codeitem VARCHAR(20), a TEXT, b TEXT COLLATE NOCASE); CREATE UNIQUE INDEX fc ON "
        "FUNC "
        "(codeitem); CREATE UNIQUE INDEX fa ON FUNC (a) WHERE a > ''; CREATE UNIQUE INDEX fb ON FUNC (b "
        "COLLATE "
        "BINARY); CREATE TABLE CODE (codeitem VARCHAR(20), a TEXT, b TEXT); INSERT INTO FUNC VALUES ('f1', "
        "'a', "
        "'b'); INSERT INTO CODE VALUES ('f1', 'a', 'b')");
    // Builds a relation from a column of CODE to the column of the same name in FUNC. The column
    // is appended before its related column is set, because Item has to find it in the key.
    auto relate = [](const char* name, const char* column) {
        return [=](Connection&, Catalog& catalog) {
            Key key;
            key.SetName(name);
            key.SetType(adKeyForeign);
            key.SetRelatedTable("FUNC");
            key.Columns().Append(column);
            key.Columns().Item(column).SetRelatedColumn(column);
            catalog.Tables().Item("CODE").Keys().Append(key);
        };
    };
    EXPECT_EQ(Refusal(relate("kc", "codeitem")), "");
    const std::string notAKey = "le colonne collegate non sono la chiave primaria della tabella \"FUNC\".";
    EXPECT_EQ(Refusal(relate("ka", "a")),
              "Impossibile creare la chiave \"ka\" sulla tabella \"CODE\": " + notAKey);
    EXPECT_EQ(Refusal(relate("kb", "b")),
              "Impossibile creare la chiave \"kb\" sulla tabella \"CODE\": " + notAKey);
    // Shows that the engine itself accepts the unique index as the relation's target: 'f1' is in
    // FUNC and goes in, 'f2' is not and is refused.
    EXPECT_TRUE(PlainAccepts("INSERT INTO CODE (codeitem) VALUES ('f1')"));
    EXPECT_FALSE(PlainAccepts("INSERT INTO CODE (codeitem) VALUES ('f2')"));
}

TEST_F(ForeignTablesTest, DeletingARelationKeepsTheChecksAroundIt) {
    // The relation stands between two checks, so removing it must take exactly one clause and one
    // comma from the middle of the list.
    Plain(
        "CREATE TABLE P (x INTEGER PRIMARY KEY); CREATE TABLE C (a INTEGER, CHECK (a > 0), CONSTRAINT k "
        "FOREIGN "
        "KEY (a) REFERENCES P (x), CONSTRAINT c CHECK (a < 9))");
    EXPECT_EQ(Refusal([](Connection&, Catalog& catalog) { catalog.Tables().Item("C").Keys().Delete("k"); }),
              "");
    // P has no rows, so 5 goes in only if the relation is gone. The values 0 and 9 then break one
    // check each: a > 0 refuses 0, and a < 9 refuses 9.
    EXPECT_TRUE(PlainAccepts("INSERT INTO C VALUES (5)"));
    EXPECT_FALSE(PlainAccepts("INSERT INTO C VALUES (0)"));
    EXPECT_FALSE(PlainAccepts("INSERT INTO C VALUES (9)"));
}

TEST_F(ForeignTablesTest, AColumnsOwnReferenceIsARelationThatCanBeDeleted) {
    Plain(
        "CREATE TABLE P (x INTEGER PRIMARY KEY); CREATE TABLE C (a INTEGER REFERENCES P (x) NOT NULL, b "
        "TEXT)");
    auto connection = Connection::Open(path, Connection::OpenMode::ExistingFile);
    Catalog catalog;
    catalog.SetActiveConnection(connection);
    // The reference has no name of its own, so the catalog offers it under the related table's
    // name followed by the table's own: P and C give "PC".
    Key reference = catalog.Tables().Item("C").Keys().Item("PC");
    EXPECT_EQ(reference.Type(), adKeyForeign);
    EXPECT_EQ(reference.Columns().Items().at(0).RelatedColumn(), "x");
    catalog.Tables().Item("C").Keys().Delete("PC");
    connection.reset();
    // P is empty, so 7 is accepted only without the reference. The NOT NULL written after the
    // reference must survive its removal, which the next insert shows by leaving a out.
    EXPECT_TRUE(PlainAccepts("INSERT INTO C VALUES (7, 'senza padre')"));
    EXPECT_FALSE(PlainAccepts("INSERT INTO C (b) VALUES ('senza a')"));
}

// A CHECK that another program wrote, and what the layer says of a value it refuses: a clause of
// the form of the layer's own rules is one, named after its column, and after its table when the
// column holds it; any other is the engine's.
struct ForeignCheck {
    std::string name;
    std::string table;
    // An SQL literal, quotes or x prefix included, since it is pasted into the INSERT as it
    // stands.
    std::string value;
    std::string message;
};

class ForeignChecks : public ForeignTablesTest, public ::testing::WithParamInterface<ForeignCheck> {};

TEST_P(ForeignChecks, AreNamedAsTheLayersRulesOnlyWhenTheyAreOne) {
    Plain(GetParam().table);
    // The column list is written NOME even where the table declares nome; SQLite matches column
    // names without regard to case.
    const std::string insert = "INSERT INTO ALTRO (NOME) VALUES (" + GetParam().value + ")";
    EXPECT_EQ(Refusal([&](Connection& connection, Catalog&) { connection.Execute(insert); }),
              GetParam().message);
}

// In the first case 'troppo lungo' is 12 bytes, more than 5, and its first five characters 'tropp'
// are not the whole value, so both halves of the check fail. In the second, SQLite sorts text
// before blobs, so X'' is greater than any text but not greater than x'41'.
INSTANTIATE_TEST_SUITE_P(
    Checks, ForeignChecks,
    ::testing::Values(
        ForeignCheck{
            "MaxLengthOfTheLayersForm",
            "CREATE TABLE ALTRO (NOME TEXT CHECK (length(CAST(NOME AS BLOB)) <= 5 OR substr(NOME, 1, 5) "
            "= NOME COLLATE BINARY))",
            "'troppo lungo'",
            "Il valore è troppo lungo per la colonna \"NOME\" della tabella \"ALTRO\": al massimo 5 "
            "caratteri."},
        ForeignCheck{"TextOnlyInAnotherLetterCase", "CREATE TABLE ALTRO (nome TEXT check (X'' > \"NOME\"))",
                     "x'41'",
                     "Il valore non è un testo: la colonna \"NOME\" della tabella \"ALTRO\" accetta solo "
                     "testo, non dati binari."},
        ForeignCheck{"RuleFormAsATableConstraint",
                     "CREATE TABLE ALTRO (NOME TEXT, CHECK (CAST(NOME AS BLOB) <> x''))", "''",
                     "La colonna \"NOME\" non ammette il testo di lunghezza zero."},
        ForeignCheck{"OtherExpression", "CREATE TABLE ALTRO (NOME TEXT CHECK (NOME <> 'vietato'))",
                     "'vietato'",
                     "Errore dell'archivio: un vincolo dell'archivio non è rispettato (CHECK constraint "
                     "failed: NOME <> 'vietato')."}),
    test::CaseName());

// A relation written by another program in any case of letters keeps the column it refers to.
TEST_F(ForeignTablesTest, AColumnThatARelationOfAnyCaseRefersToIsNotWidened) {
    // C names the column it refers to, while D names just the table, which means its primary key,
    // x again. Both must hold the column as it is.
    Plain(
        "CREATE TABLE P (x VARCHAR(10) PRIMARY KEY); CREATE TABLE C (a VARCHAR(10) constraint legame "
        "references P (x)); CREATE TABLE D (b VARCHAR(10), constraint altro foreign key (b) ReFeReNcEs P)");
    EXPECT_EQ(Refusal([](Connection& connection, Catalog&) {
                  connection.Execute("Alter table P ALTER x varchar(20)");
              }),
              "Impossibile modificare la colonna \"x\" della tabella \"P\": fa parte della relazione "
              "\"legame\".");
    // With C gone, the refusal must come from D, whose reference never mentions x by name.
    Plain("DROP TABLE C");
    EXPECT_EQ(Refusal([](Connection& connection, Catalog&) {
                  connection.Execute("Alter table P ALTER x varchar(20)");
              }),
              "Impossibile modificare la colonna \"x\" della tabella \"P\": fa parte della relazione "
              "\"altro\".");
}

// A value that a cascade carries into a child and that the child's rule refuses is named after the
// child, the table whose rule it breaks, not the one the statement wrote.
TEST_F(ForeignTablesTest, ARefusedCascadeNamesTheChild) {
    // The child allows 20 characters and the parent 30, and the reference without a column means
    // P's primary key. The 25 characters written below pass the parent's rule and break the
    // child's once the cascade brings them there.
    Plain(
        "CREATE TABLE P (codeitem VARCHAR(30) PRIMARY KEY CHECK (length(CAST(\"codeitem\" AS BLOB)) <= 30 OR "
        "substr(\"codeitem\", 1, 30) = \"codeitem\" COLLATE BINARY)); CREATE TABLE C (CODEITEM VARCHAR(20) "
        "CHECK "
        "(length(CAST(\"CODEITEM\" AS BLOB)) <= 20 OR substr(\"CODEITEM\", 1, 20) = \"CODEITEM\" COLLATE "
        "BINARY) "
        "REFERENCES P ON UPDATE CASCADE); INSERT INTO P VALUES ('f1'); INSERT INTO C VALUES ('f1')");
    EXPECT_EQ(
        Refusal([](Connection& connection, Catalog&) {
            connection.Execute("UPDATE P SET codeitem = '" + std::string(25, 'f') + "'");
        }),
        "Il valore è troppo lungo per la colonna \"CODEITEM\" della tabella \"C\": al massimo 20 caratteri.");
}

// A text column that CHECK clauses of another program limit: what the catalog reports of it, and
// what a widening to 30 characters says.
struct LimitedColumn {
    std::string name;
    std::string table;
    // The size in effect rather than the declared one: VARCHAR(30) with a check for at most 20
    // characters reports 20.
    long definedSize;
    bool allowZeroLength;
    // True when a check is neither a length limit nor a zero-length rule, such as NOME GLOB 'n'.
    bool otherRules;
    std::string widening;  // the refusal; empty when the column is widened
};

class LimitedForeignColumn : public ForeignTablesTest, public ::testing::WithParamInterface<LimitedColumn> {};

TEST_P(LimitedForeignColumn, ReportsWhatItAcceptsAndWidensOnlyThat) {
    Plain(GetParam().table);
    {
        // The block ends this connection's scope before Refusal opens its own to alter the table.
        auto connection = Connection::Open(path, Connection::OpenMode::ExistingFile);
        Catalog catalog;
        catalog.SetActiveConnection(connection);
        Column column = catalog.Tables().Item("ALTRO").Columns().Item("NOME");
        EXPECT_EQ(column.DefinedSize(), GetParam().definedSize);
        EXPECT_EQ(column.Properties().Item(kAllowZeroLength).Value().ToBoolean(), GetParam().allowZeroLength);
        EXPECT_EQ(column.OtherRules(), GetParam().otherRules);
    }
    EXPECT_EQ(Refusal([](Connection& connection, Catalog&) {
                  connection.Execute("Alter table ALTRO ALTER NOME varchar(30)");
              }),
              GetParam().widening);
    // After a widening, a text of 30 characters must go in unless another rule still forbids it.
    // GLOB 'n' matches just the single letter n, so that case is widened and yet refuses the
    // value.
    if (GetParam().widening.empty()) {
        EXPECT_EQ(PlainAccepts("INSERT INTO ALTRO (NOME) VALUES ('" + std::string(30, 'n') + "')"),
                  !GetParam().otherRules);
    }
}

const std::string kWideningRefused =
    "Impossibile portare la colonna \"NOME\" della tabella \"ALTRO\" a 30 caratteri: una regola di un altro "
    "programma ne ammette al massimo 20.";

// Where the limit is written matters: the layer's own form on the column is replaced and the
// widening goes through, but the same text as a table constraint counts as a foreign rule and
// blocks it. For whole lengths, < 21 means at most 20.
INSTANTIATE_TEST_SUITE_P(
    Checks, LimitedForeignColumn,
    ::testing::Values(
        LimitedColumn{"LengthAtMost", "CREATE TABLE ALTRO (NOME VARCHAR(30) CHECK (length(NOME) <= 20))", 20,
                      true, false, kWideningRefused},
        LimitedColumn{"LengthBelow", "CREATE TABLE ALTRO (NOME VARCHAR(30), CHECK (length(\"nome\") < 21))",
                      20, true, false, kWideningRefused},
        LimitedColumn{
            "LayersRuleNamed",
            "CREATE TABLE ALTRO (NOME VARCHAR(30) CONSTRAINT r CHECK (length(CAST(NOME AS BLOB)) <= 20 OR "
            "substr(NOME, 1, 20) = NOME COLLATE BINARY))",
            20, true, false, ""},
        LimitedColumn{
            "LayersRuleOfTheTable",
            "CREATE TABLE ALTRO (NOME VARCHAR(30), CHECK (length(CAST(NOME AS BLOB)) <= 20 OR substr(NOME, "
            "1, 20) = NOME COLLATE BINARY))",
            20, true, false, kWideningRefused},
        LimitedColumn{"ZeroLengthRuleOfTheTable",
                      "CREATE TABLE ALTRO (NOME VARCHAR(20), CHECK (CAST(NOME AS BLOB) <> x''))", 20, false,
                      false, ""},
        LimitedColumn{"OtherCheck", "CREATE TABLE ALTRO (NOME VARCHAR(20) CHECK (NOME GLOB 'n'))", 20, true,
                      true, ""}),
    test::CaseName());

// What is not an ordinary table, looked up or changed through the catalog.
struct ForeignObject {
    std::string name;
    // The name to look up, in a letter case that may differ from the stored one: "recenti" finds
    // the view, and the message gives it as RECENTI.
    std::string table;
    std::string message;
};

class ForeignObjects : public ForeignTablesTest, public ::testing::WithParamInterface<ForeignObject> {};

TEST_P(ForeignObjects, AreNamedForWhatTheyAre) {
    // Creating an fts5 table also creates ordinary-looking tables that hold its data,
    // TESTI_content among them, which must not be altered on their own.
    Plain(
        "CREATE TABLE DOCUMENTI (Titolo TEXT); CREATE VIEW RECENTI AS SELECT * FROM DOCUMENTI; CREATE "
        "VIRTUAL "
        "TABLE TESTI USING fts5(corpo)");
    const std::string table = GetParam().table;
    EXPECT_EQ(Refusal([&](Connection&, Catalog& catalog) {
                  // The lookup and the append are both part of the change, so the refusal may come
                  // from either step.
                  catalog.Tables().Item(table).Columns().Append("TS", adDate, 0);
              }),
              GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Objects, ForeignObjects,
    ::testing::Values(
        ForeignObject{"Missing", "ASSENTE", "La tabella \"ASSENTE\" non esiste nell'archivio."},
        ForeignObject{"View", "recenti", "\"RECENTI\" non è una tabella dell'archivio: è una vista."},
        ForeignObject{"VirtualTable", "TESTI",
                      "\"TESTI\" non è una tabella dell'archivio: è una tabella virtuale."},
        ForeignObject{
            "TableOfAVirtualTable", "TESTI_content",
            "La tabella \"TESTI_content\" conserva i dati di una tabella virtuale e non si può modificare."},
        ForeignObject{"SystemTable", "sqlite_schema",
                      "La tabella \"sqlite_schema\" non esiste nell'archivio."}),
    test::CaseName());

// A CREATE TABLE the layer is given, and the error it raises; none when it makes the table.
struct Creation {
    std::string name;
    std::string jet;
    std::string refusal;
};

class CreateTableTest : public ForeignTablesTest, public ::testing::WithParamInterface<Creation> {};

TEST_P(CreateTableTest, MakesTheTableOrSaysWhyNot) {
    // P serves several cases: as the target of a relation, as the name already taken, and as the
    // table a second statement tries to drop. Creating it in a separate call keeps a failure here
    // apart from the outcome of the case itself.
    EXPECT_EQ(Refusal([](Connection& connection, Catalog&) {
                  connection.Execute("CREATE TABLE P (x INTEGER PRIMARY KEY)");
              }),
              "");
    const std::string jet = GetParam().jet;
    EXPECT_EQ(Refusal([&](Connection& connection, Catalog&) { connection.Execute(jet); }),
              GetParam().refusal);
}

// Names are compared without regard to case, so p clashes with P, and A with a. An unnamed
// relation from T to P is called "PT" in the message. The oversized number exceeds a 64-bit
// integer and has to be refused rather than cut down. A second statement makes the whole text
// invalid.
INSTANTIATE_TEST_SUITE_P(
    Statements, CreateTableTest,
    ::testing::Values(
        Creation{"Plain", "CREATE TABLE T (a TEXT(10), b MEMO, c COUNTER);", ""},
        Creation{"ReservedName", "CREATE TABLE KP_SYS_CONTI (a TEXT(10))",
                 "Il nome \"KP_SYS_CONTI\" è riservato alle tabelle di sistema dell'archivio."},
        Creation{"ExistingName", "CREATE TABLE p (a TEXT(10))", "La tabella \"p\" esiste già nell'archivio."},
        Creation{
            "KeyOfAnUnknownColumn", "CREATE TABLE T (a TEXT(10), CONSTRAINT PrimaryKey PRIMARY KEY (b))",
            "Impossibile creare la tabella \"T\": la chiave \"PrimaryKey\" nomina la colonna \"b\", che non "
            "c'è."},
        Creation{
            "RelationOfAnUnknownColumn", "CREATE TABLE T (a INTEGER, FOREIGN KEY (b) REFERENCES P (x))",
            "Impossibile creare la tabella \"T\": la chiave \"PT\" nomina la colonna \"b\", che non c'è."},
        Creation{"RepeatedColumn", "CREATE TABLE T (a TEXT(10), A INTEGER)",
                 "La colonna \"a\" è definita due volte nella tabella \"T\"."},
        Creation{"TemporaryTable", "CREATE TEMP TABLE T (a TEXT(10))",
                 "Impossibile creare la tabella \"T\": le tabelle temporanee, IF NOT EXISTS e i nomi di "
                 "schema non "
                 "sono ammessi."},
        Creation{"SizeTooLarge", "CREATE TABLE T (a TEXT(99999999999999999999))",
                 "definizione di tabella non valida (dimensione di testo non valida: 99999999999999999999)"},
        Creation{"SecondStatement", "CREATE TABLE T (a TEXT(10)); DROP TABLE P",
                 "Istruzione CREATE TABLE non valida: definizione di tabella non valida (testo in più dopo "
                 "la fine "
                 "della definizione): CREATE TABLE T (a TEXT(10)); DROP TABLE P"}),
    test::CaseName());

// DEFAULT, CHECK, NOT NULL and every rule of a relation are kept as written.
TEST_F(ForeignTablesTest, CreateTableKeepsWhatTheStatementSays) {
    EXPECT_EQ(
        Refusal([](Connection& connection, Catalog&) {
            connection.Execute("CREATE TABLE P (x INTEGER PRIMARY KEY)");
            connection.Execute(
                "CREATE TABLE T (a INTEGER DEFAULT 7 CHECK (a < 100), b TEXT(10) NOT NULL DEFAULT 'nuovo', "
                "p INTEGER, CONSTRAINT TP FOREIGN KEY (p) REFERENCES P (x) ON DELETE SET NULL ON UPDATE "
                "CASCADE, CHECK (a <> 13))");
        }),
        "");
    // The insert gives p alone, so a and b take their defaults, 7 and 'nuovo', and the relation is
    // met by the row just added to P.
    EXPECT_TRUE(PlainAccepts("INSERT INTO P VALUES (1); INSERT INTO T (p) VALUES (1)"));
    EXPECT_FALSE(PlainAccepts("INSERT INTO T (a) VALUES (100)"));
    // 13 passes the column's own check, a < 100, so only the table's check can refuse it; 100
    // above is the opposite case.
    EXPECT_FALSE(PlainAccepts("INSERT INTO T (a) VALUES (13)"));
    EXPECT_FALSE(PlainAccepts("INSERT INTO T (b) VALUES (NULL)"));
    // Enforcement is on, so the delete succeeds only because ON DELETE SET NULL releases the row
    // of T.
    EXPECT_TRUE(PlainAccepts("DELETE FROM P"));
    // The refused inserts left nothing, so a single row is expected. quote turns the NULL in p
    // into the text NULL, which can be told apart from an empty value.
    EXPECT_EQ(test::PlainSql(path).Rows("SELECT a, b, quote(p) FROM T"),
              (std::vector<std::vector<std::string>>{{"7", "nuovo", "NULL"}}));
    auto connection = Connection::Open(path, Connection::OpenMode::ExistingFile);
    Catalog catalog;
    catalog.SetActiveConnection(connection);
    Key relation = catalog.Tables().Item("T").Keys().Item("TP");
    // The two rules differ on purpose in the statement, so reading one in place of the other would
    // show.
    EXPECT_EQ(relation.DeleteRule(), adRISetNull);
    EXPECT_EQ(relation.UpdateRule(), adRICascade);
}

}  // namespace
}  // namespace kp::ado
