/*
 * Imports real Jet sample files into a new archive and checks the result from outside, through
 * bare SQLite, the archive login, the ADO catalog and the report text. Each test gets its own
 * temporary folder from the fixture, runs the import once and then opens the archive it left
 * there. Values are compared as "type:text" strings: PlainArchive makes them from the archive,
 * Stored makes them from a second reading of the Jet file, and the two must agree on every format.
 * The later tests cover the rules, cascades and defaults the archive must enforce, and the cases
 * where the import has to refuse.
 */
#include "import/ArchiveImport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "ado/Catalog.h"
#include "archive/ArchiveAccess.h"
#include "platform/Error.h"
#include "tests/support/CaseName.h"
#include "tests/support/JetSamples.h"
#include "tests/support/TemporaryFolder.h"

namespace kp {
namespace {

using test::JetSample;
using test::PrintTo;

constexpr const char* kUser = "manutenzione";
// The apostrophe and the spaces have to pass through the import and the later Login unchanged, so
// a password wrongly quoted on the way would show up here.
constexpr const char* kPassword = "Parola d'ordine 2024";

// The archive read with plain SQLite, which knows nothing of the layer.
class PlainArchive {
  public:
    explicit PlainArchive(const std::string& path) {
        // Without SQLITE_OPEN_CREATE a missing archive fails the expectation instead of being
        // created empty.
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        // SQLite enforces foreign keys per connection and by default leaves them off; without this
        // line the relationship cases would be accepted and no cascade would run.
        Exec("PRAGMA foreign_keys = ON");
    }
    ~PlainArchive() { sqlite3_close(db_); }
    // The object owns the connection and closes it once; a copy would close the same handle again.
    PlainArchive(const PlainArchive&) = delete;
    PlainArchive& operator=(const PlainArchive&) = delete;

    // Every row of the query, each value as "type:text", blobs by their bytes.
    std::vector<std::vector<std::string>> Rows(const std::string& query) const {
        sqlite3_stmt* statement = nullptr;
        // If the query does not compile, the statement stays null: the failure is recorded, the
        // step below returns no row and the caller gets an empty result.
        EXPECT_EQ(sqlite3_prepare_v2(db_, query.c_str(), -1, &statement, nullptr), SQLITE_OK) << query;
        std::vector<std::vector<std::string>> rows;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                // Indexed by SQLite's own type codes, which run from 1 (SQLITE_INTEGER) to 5
                // (SQLITE_NULL); slot 0 only fills the gap.
                const char* kind[] = {"", "integer", "real", "text", "blob", "null"};
                const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, i));
                // The pointer is null for a NULL and for a blob of no bytes, and the length is
                // then 0, so a NULL becomes "null:". Taking the length from SQLite keeps zero
                // bytes inside a blob.
                std::string value(bytes ? bytes : "",
                                  static_cast<std::size_t>(sqlite3_column_bytes(statement, i)));
                // Reals are printed again with 17 significant digits, enough to tell any two
                // doubles apart and the same format Stored uses. A zero comes out as "real:0".
                if (sqlite3_column_type(statement, i) == SQLITE_FLOAT) {
                    char text[40];
                    std::snprintf(text, sizeof text, "%.17g", sqlite3_column_double(statement, i));
                    value = text;
                }
                row.push_back(std::string(kind[sqlite3_column_type(statement, i)]) + ":" + value);
            }
            rows.push_back(row);
        }
        sqlite3_finalize(statement);
        return rows;
    }

    // Gives back SQLite's result code and drops the message; a broken constraint is any code other
    // than SQLITE_OK.
    int Exec(const std::string& sql) const {
        return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    }

  private:
    sqlite3* db_ = nullptr;
};

// A value of the Jet file as plain SQLite should find it in the archive.
std::string Stored(const jet::Value& value) {
    char text[40];
    if (std::holds_alternative<std::monostate>(value)) return "null:";
    // SQLite has no boolean type, so a Yes/No value is expected as 1 or 0, not as Jet's -1 for
    // true.
    if (const auto* flag = std::get_if<bool>(&value)) return std::string("integer:") + (*flag ? "1" : "0");
    if (const auto* number = std::get_if<std::int64_t>(&value)) return "integer:" + std::to_string(*number);
    // Currency is kept as a whole number of ten-thousandths, which avoids rounding: 12.5 is
    // "integer:125000".
    if (const auto* money = std::get_if<jet::Currency>(&value))
        return "integer:" + std::to_string(money->tenThousandths);
    if (const auto* number = std::get_if<double>(&value)) {
        // SQLite keeps neither a NaN, which the import stores as null, nor the sign of a zero.
        if (std::isnan(*number)) return "null:";
        // A negative zero compares equal to 0 and so takes the first branch, giving "real:0" where
        // the format would have printed "-0".
        std::snprintf(text, sizeof text, "%.17g", *number == 0 ? 0.0 : *number);
        return std::string("real:") + text;
    }
    if (const auto* date = std::get_if<jet::DateTime>(&value)) return "text:" + date->iso;
    if (const auto* guid = std::get_if<jet::Guid>(&value)) return "text:" + guid->text;
    // Decimals are compared as text, so their trailing zeros count: "1.50" and "1.5" would be a
    // mismatch.
    if (const auto* decimal = std::get_if<jet::Decimal>(&value)) return "text:" + decimal->text;
    if (const auto* bytes = std::get_if<jet::Bytes>(&value)) return "blob:" + bytes->bytes;
    // The last alternative left is text. If the variant gains a type without a branch above,
    // std::get throws here instead of letting the value pass.
    return "text:" + std::get<std::string>(value);
}

// Needed for names with a space or an accent, such as Order Details. A double quote inside the
// name is not doubled, so the name must not hold one.
std::string QuotedName(const std::string& name) {
    return "\"" + name + "\"";
}

class ArchiveImportTest : public test::JetSampleTest {
  protected:
    // The source is local, so the Jet file is closed again before the caller looks at the archive.
    // A second call in the same test would throw, because the archive would already exist.
    jet::ImportReport Import(const std::string& sample) {
        jet::Source source(JetSample(sample));
        return ImportIntoArchive(source, archive, {kUser, kPassword});
    }

    // Declared before the archive path, whose initializer uses it; members are initialized in the
    // order of their declaration.
    test::TemporaryFolder folder;
    std::string archive = folder.File("importato.mdb");
};

class EverySample : public ArchiveImportTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(EverySample, TheArchiveHoldsEveryRowAndValueOfTheFile) {
    Import(GetParam());
    // Nothing with this ending may stay beside the archive after a successful import; the tests of
    // refused imports check the same.
    EXPECT_FALSE(std::filesystem::exists(archive + ".importazione"));
    jet::Source source(JetSample(GetParam()));
    PlainArchive plain(archive);
    for (const jet::Table& table : source.GetCatalog().tables) {
        // A column of a type the import does not read is not in the archive; the report names it.
        std::string columns;
        // An unsupported column is selected as a literal NULL instead of being skipped, so
        // position c means the same column in the stored row, the expected row and the table's
        // column list.
        for (const jet::Column& column : table.columns) {
            columns +=
                (columns.empty() ? "" : ", ") +
                (column.type == jet::ColumnType::Unsupported ? std::string("NULL") : QuotedName(column.name));
        }
        std::vector<std::vector<std::string>> stored =
            plain.Rows("SELECT " + columns + " FROM " + QuotedName(table.name));
        std::vector<std::vector<std::string>> expected;
        source.ReadRows(table, [&](const std::vector<jet::Value>& row) {
            std::vector<std::string> values;
            for (const jet::Value& value : row) values.push_back(Stored(value));
            expected.push_back(values);
        });
        // A table keyed by its AutoNumber keeps its rows in the key's order.
        std::sort(stored.begin(), stored.end());
        // Both sides are sorted as strings, so only the set of rows matters, repeated rows
        // included. One wrong value can move its row to another place, and the differences
        // reported may then pair unrelated rows.
        std::sort(expected.begin(), expected.end());
        // Has to stop the test, since the loops below use one index for both lists.
        ASSERT_EQ(stored.size(), expected.size()) << table.name;
        for (std::size_t r = 0; r < stored.size(); ++r) {
            for (std::size_t c = 0; c < stored[r].size(); ++c) {
                // Compared by hand so that a failure names the column and prints at most 60
                // characters of each value; a long blob would otherwise flood the output.
                if (stored[r][c] != expected[r][c])
                    ADD_FAILURE() << table.name << " row " << r << " column " << table.columns[c].name << ": "
                                  << stored[r][c].substr(0, 60) << " instead of "
                                  << expected[r][c].substr(0, 60);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, EverySample, ::testing::ValuesIn(test::kSoundAccessFiles),
                         test::SampleCaseName());

TEST_F(ArchiveImportTest, TheArchiveOpensWithTheMaintenanceAccount) {
    Import("ASampleDatabase.accdb");
    ArchiveAccess access;
    access.SetPath(archive);
    // Stops here on failure, as the two logins mean nothing without an open archive.
    ASSERT_TRUE(access.Open());
    EXPECT_NO_THROW(access.Login(kUser, kPassword));
    EXPECT_THROW(access.Login(kUser, "altra"), Error);
}

TEST_F(ArchiveImportTest, HandKnownValuesArriveExact) {
    Import("nwind.mdb");
    PlainArchive plain(archive);
    using Rows = std::vector<std::vector<std::string>>;
    // In ten-thousandths: 649426900 is 64942.69. The sum is over integers, so it is exact.
    EXPECT_EQ(plain.Rows("SELECT sum(Freight) FROM Orders"), (Rows{{"integer:649426900"}}));
    // A price in ten-thousandths times a plain quantity is still in ten-thousandths: 13544585900
    // is 1354458.59.
    EXPECT_EQ(plain.Rows("SELECT sum(UnitPrice * Quantity) FROM \"Order Details\""),
              (Rows{{"integer:13544585900"}}));
    // On a blob, length() counts bytes, so this pins the size of the picture.
    EXPECT_EQ(plain.Rows("SELECT length(Photo) FROM Employees WHERE EmployeeID = 3"),
              (Rows{{"integer:21722"}}));
    EXPECT_EQ(plain.Rows("SELECT OrderDate FROM Orders WHERE OrderID = 10248"),
              (Rows{{"text:1994-08-04 00:00:00"}}));
    EXPECT_EQ(plain.Rows("SELECT count(*) FROM \"Umsätze\""), (Rows{{"integer:830"}}));
}

TEST_F(ArchiveImportTest, DatesAtTheEdgesArriveExact) {
    Import("DateTestDatabase.mdb");
    PlainArchive plain(archive);
    using Rows = std::vector<std::vector<std::string>>;
    // The dates lie on both sides of 1899-12-30, the day zero of Jet's dates, so negative day
    // counts are covered too. Years below 1000 are padded to four digits, as in 0632.
    EXPECT_EQ(plain.Rows("SELECT DateTimeCol, TimeCol FROM DateTest WHERE IDCol IN (2, 3, 4) ORDER BY IDCol"),
              (Rows{{"text:9999-01-01 00:00:00", "text:9999-01-01 00:00:00"},
                    {"text:1898-01-01 00:00:00", "text:1900-01-01 00:00:00"},
                    {"text:0632-01-01 00:00:00", "text:0634-01-01 00:00:00"}}));
}

// The rules of the Jet file hold for every writer of the archive, plain SQLite included.
struct Rule {
    std::string name;
    std::string sample;
    std::string statement;
    // When false, any SQLite error satisfies the test, so the statement should break just the one
    // rule it is named for.
    bool accepted;
};

class RulesOfTheFile : public ArchiveImportTest, public ::testing::WithParamInterface<Rule> {};

// Every case imports into a folder of its own, so a row inserted by one statement cannot make
// another fail.
TEST_P(RulesOfTheFile, HoldInTheArchive) {
    Import(GetParam().sample);
    PlainArchive plain(archive);
    EXPECT_EQ(plain.Exec(GetParam().statement) == SQLITE_OK, GetParam().accepted) << GetParam().statement;
}

// Refused statements are often matched by an accepted one that differs in a single point, which
// shows what caused the refusal. CustomerID takes five characters: 'ABCDEF' is too long, 'ABCDE'
// fits. 'NOONE' also has five, so its refusal comes from the missing customer, and the same insert
// with 'ALFKI' passes.
INSTANTIATE_TEST_SUITE_P(
    Statements, RulesOfTheFile,
    ::testing::Values(
        Rule{"TextSize", "nwind.mdb",
             "INSERT INTO Customers (CustomerID, CompanyName) VALUES ('ABCDEF', 'x')", false},
        Rule{"TextWithinSize", "nwind.mdb",
             "INSERT INTO Customers (CustomerID, CompanyName) VALUES ('ABCDE', 'x')", true},
        Rule{"Required", "nwind.mdb", "INSERT INTO Customers (CustomerID) VALUES ('ABCDE')", false},
        Rule{"NoZeroLength", "nwind.mdb",
             "INSERT INTO Customers (CustomerID, CompanyName) VALUES ('ABCDE', '')", false},
        Rule{"ZeroLengthAllowed", "DateTestDatabase.mdb",
             "INSERT INTO DateTest (IDCol, ShortTextCol) VALUES (7, '')", true},
        Rule{"PrimaryKey", "nwind.mdb", "INSERT INTO Shippers (ShipperID, CompanyName) VALUES (1, 'x')",
             false},
        Rule{"UniqueIndex", "nwind.mdb", "INSERT INTO Categories (CategoryName) VALUES ('Beverages')", false},
        Rule{"Relationship", "nwind.mdb", "INSERT INTO Orders (CustomerID) VALUES ('NOONE')", false},
        Rule{"RelationshipMet", "nwind.mdb", "INSERT INTO Orders (CustomerID) VALUES ('ALFKI')", true},
        Rule{"NoCascadeWhereJetHasNone", "nwind.mdb", "DELETE FROM Customers WHERE CustomerID = 'ALFKI'",
             false},
        Rule{"CascadeDelete", "nwind.mdb", "DELETE FROM Orders WHERE OrderID = 10248", true},
        Rule{"CascadeUpdate", "nwind.mdb",
             "UPDATE Customers SET CustomerID = 'ALFKJ' WHERE CustomerID = 'ALFKI'", true}),
    test::CaseName());

// The rule cases above show only that these statements are accepted; here the related rows are
// counted to see that they were deleted or given the new key, not left as orphans.
TEST_F(ArchiveImportTest, CascadesReachTheRelatedRows) {
    Import("nwind.mdb");
    PlainArchive plain(archive);
    using Rows = std::vector<std::vector<std::string>>;
    // The count below proves a cascade only if the order was really deleted.
    ASSERT_EQ(plain.Exec("DELETE FROM Orders WHERE OrderID = 10248"), SQLITE_OK);
    EXPECT_EQ(plain.Rows("SELECT count(*) FROM \"Order Details\" WHERE OrderID = 10248"),
              (Rows{{"integer:0"}}));
    ASSERT_EQ(plain.Exec("UPDATE Customers SET CustomerID = 'ALFKJ' WHERE CustomerID = 'ALFKI'"), SQLITE_OK);
    EXPECT_EQ(plain.Rows("SELECT count(*) FROM Orders WHERE CustomerID = 'ALFKJ'"), (Rows{{"integer:6"}}));
}

TEST_F(ArchiveImportTest, DefaultsAreThoseOfTheFile) {
    Import("nwind.mdb");
    PlainArchive plain(archive);
    // Only the name is given, so the other columns can get their values from nothing but the
    // defaults carried over.
    ASSERT_EQ(plain.Exec("INSERT INTO Products (ProductName) VALUES ('Nuovo')"), SQLITE_OK);
    using Rows = std::vector<std::vector<std::string>>;
    EXPECT_EQ(
        plain.Rows("SELECT UnitPrice, UnitsInStock, Discontinued FROM Products WHERE ProductName = 'Nuovo'"),
        (Rows{{"integer:0", "integer:0", "integer:0"}}));
    ASSERT_EQ(plain.Exec("INSERT INTO \"Order Details\" (OrderID, ProductID) VALUES (10248, 1)"), SQLITE_OK);
    // Discount comes back as "real:0" and Quantity as "integer:1", so each default has taken the
    // storage type of its column.
    EXPECT_EQ(plain.Rows(
                  "SELECT Quantity, Discount FROM \"Order Details\" WHERE OrderID = 10248 AND ProductID = 1"),
              (Rows{{"integer:1", "real:0"}}));
}

TEST_F(ArchiveImportTest, TheCatalogDescribesTheColumnsAsTheFileHasThem) {
    Import("nwind.mdb");
    ado::Catalog catalog;
    catalog.SetActiveConnection(ado::Connection::Open(archive, ado::Connection::OpenMode::ExistingFile));
    std::vector<std::string> columns;
    for (ado::Column& column : catalog.Tables().Item("Order Details").Columns().Items())
        columns.push_back(column.Name() + " " + std::to_string(column.Type()));
    // The numbers are ADO's data types: 3 is a long integer, 6 currency, 2 a small integer and 4 a
    // single. The order must be that of the file as well.
    EXPECT_EQ(columns, (std::vector<std::string>{"OrderID 3", "ProductID 3", "UnitPrice 6", "Quantity 2",
                                                 "Discount 4"}));
    ado::Column categoryName = catalog.Tables().Item("Categories").Columns().Item("CategoryName");
    EXPECT_EQ(categoryName.DefinedSize(), 15);
    EXPECT_FALSE(categoryName.Properties().Item(ado::kAllowZeroLength).Value().ToBoolean());
    EXPECT_EQ(catalog.Tables().Item("Categories").Columns().Item("Picture").Type(), ado::adLongVarBinary);
    // Delete and update rules are carried separately: deleting an order takes its details with it,
    // while changing its number does not cascade.
    ado::Key key = catalog.Tables().Item("Order Details").Keys().Item("OrdersOrder Details");
    EXPECT_EQ(key.RelatedTable(), "Orders");
    EXPECT_EQ(key.DeleteRule(), ado::adRICascade);
    EXPECT_EQ(key.UpdateRule(), ado::adRINone);
}

struct ReportCase {
    std::string name;
    const char* file;
    std::vector<std::string> lines;  // each found in the report
};

class ReportTest : public ArchiveImportTest, public ::testing::WithParamInterface<ReportCase> {};

// Looks for each text anywhere in the report, so other lines may surround it. The line break at
// the end of an expected text makes it match to the end of the line: "righe: 4032" followed by a
// break cannot match 40321.
TEST_P(ReportTest, NamesWhatCouldNotBeCarried) {
    std::string text = Import(GetParam().file).Text();
    for (const std::string& line : GetParam().lines)
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
}

// The cases cover the counts, the objects that are listed by name, values turned into Null with
// the key of their row, and an index left out because its column was.
INSTANTIATE_TEST_SUITE_P(
    Files, ReportTest,
    ::testing::Values(
        ReportCase{"Northwind",
                   "nwind.mdb",
                   {"Tabelle: 9, righe: 4032\n", "  \"Umsätze\": 830 righe, 14 colonne\n",
                    "Chiavi primarie: 9, chiavi univoche: 1, indici: 23, relazioni: 7\n",
                    "  query \"Invoices\"\n", "  maschera \"Main Switchboard\"\n", "  report \"Invoice\"\n",
                    "  macro \"Sample Autokeys\"\n", "  modulo \"Startup\"\n",
                    "  regola di convalida della colonna \"Order Details\".\"Discount\": Between 0 And 1\n"}},
        // Jet 4 indexes whose own number is not their physical index's.
        ReportCase{"Jet4Keys",
                   "testIndexPropertiesV2000.mdb",
                   {"Chiavi primarie: 6, chiavi univoche: 2, indici: 4, relazioni: 0\n"}},
        ReportCase{
            "NotANumber",
            "synth_V2003_2000.mdb",
            {"  valore della colonna \"Edge\".\"F\" nella riga con \"ID\" = 21: non è un numero (NaN), "
             "trasferito come Null\n",
             "  valore della colonna \"Edge\".\"S\" nella riga con \"ID\" = 21: non è un numero (NaN), "
             "trasferito come Null\n"}},
        ReportCase{
            "LargeNumber",
            "mr_V2016_bigint.accdb",
            {"  colonna \"Table\".\"Numeric\": il tipo Numero grande non è gestito\n",
             "  indice \"Numeric\" della tabella \"Table\": la colonna \"Numeric\" non è trasferita\n"}},
        ReportCase{
            "OdbcLinkedTable", "odbcLinkerTestV2007.accdb", {"  tabella collegata (ODBC) \"Ordrar\"\n"}}),
    test::CaseName());

TEST_F(ArchiveImportTest, AnExistingFileIsNeverReplaced) {
    test::WriteFile(archive, "già qui");
    // Opened outside the expectation, so an error in reading the sample cannot pass for the
    // refusal being tested.
    jet::Source source(JetSample("DateTestDatabase.mdb"));
    EXPECT_THROW(ImportIntoArchive(source, archive, {kUser, kPassword}), Error);
    EXPECT_EQ(test::ReadFile(archive), "già qui");
    EXPECT_FALSE(std::filesystem::exists(archive + ".importazione"));
}

// Northwind with one Discount (a Single of a Required column) turned into a NaN by hand: the
// archive cannot keep it, so the file does not come over, and the message names the row.
TEST_F(ArchiveImportTest, ANaNInARequiredColumnRefusesTheFileNamingTheRow) {
    std::string bytes = test::ReadFile(JetSample("nwind.mdb"));
    // Little-endian bytes of 0x3e19999a.
    const std::string discount("\x9a\x99\x19\x3e", 4);  // 0.15 as a Single
    // The first of them are keys of the column's index; the last is a row's value.
    const std::size_t at = bytes.rfind(discount);
    // Without a match, the replace below would throw for a position past the end.
    ASSERT_NE(at, std::string::npos);
    // Four bytes for four, so nothing else in the file moves. The explicit length is needed
    // because the value begins with zero bytes, at which a plain C string would end.
    bytes.replace(at, 4, std::string("\x00\x00\xc0\x7f", 4));  // a quiet NaN
    const std::string edited = folder.File("nwind-nan.mdb");
    test::WriteFile(edited, bytes);

    jet::Source source(edited);
    try {
        ImportIntoArchive(source, archive, {kUser, kPassword});
        ADD_FAILURE() << "imported";
    } catch (const Error& error) {
        // The message is checked in two pieces, leaving out the part between them that identifies
        // the row.
        EXPECT_NE(error.Description().find(
                      "Il valore della colonna \"Order Details\".\"Discount\" nella riga con "),
                  std::string::npos)
            << error.Description();
        EXPECT_NE(error.Description().find(" non è un numero (NaN) e la colonna è obbligatoria"),
                  std::string::npos)
            << error.Description();
    }
    // A refusal halfway through must leave neither the archive nor the file with the working
    // ending.
    EXPECT_FALSE(std::filesystem::exists(archive));
    EXPECT_FALSE(std::filesystem::exists(archive + ".importazione"));
}

}  // namespace
}  // namespace kp
