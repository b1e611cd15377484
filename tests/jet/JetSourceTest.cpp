/*
 * Checks a Jet/ACE reader against libmdb, against known contents of sample files, and on files it
 * must refuse. RowsOf reads a table through Source, ReaderRows reads the same table through
 * libmdb, and AsReaderText with AsLibmdbWritesIt turn the first result into the second's text so
 * the two can be compared cell by cell. TypeName, Facts and Describe turn catalog entries into
 * short strings that tests list in full, and Everything joins them with the rows into one text per
 * file. The refusal tests build or edit files in a temporary folder and compare the Italian
 * message; the cut tests compare Everything before and after a cut.
 */
#include "jet/JetSource.h"

// glib must come first: mdbtools.h includes it inside its extern "C" block.
#include <glib.h>
#include <gtest/gtest.h>
#include <mdbtools.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numeric>

#include "platform/Error.h"
#include "tests/support/CaseName.h"
#include "tests/support/Files.h"
#include "tests/support/JetSamples.h"
#include "tests/support/PlainSqlite.h"
#include "tests/support/RaisedError.h"
#include "tests/support/TemporaryFolder.h"

namespace kp::jet {
namespace {

using test::JetSample;
using test::PrintTo;

// Every row of a table as the import reads it.
std::vector<std::vector<Value>> RowsOf(const Source& source, const std::string& table) {
    // The table must exist, since FindTable's pointer is dereferenced at once. ReadRows hands out
    // each row by reference, so the callback keeps a copy.
    std::vector<std::vector<Value>> rows;
    source.ReadRows(*source.GetCatalog().FindTable(table),
                    [&](const std::vector<Value>& row) { rows.push_back(row); });
    return rows;
}

// Every row of a table as libmdb itself gives it through its binding interface: each value as
// its text, a long binary value as its bytes.
std::vector<std::vector<std::string>> ReaderRows(const std::string& path, const std::string& name) {
    // One mebibyte for each column, so a table of 15 columns takes 15 MiB of buffers. libmdb is
    // told this size and the buffers below are allocated with it; the two must stay equal, or a
    // long memo would be written past its buffer or cut short.
    constexpr std::size_t kBindSize = 1 << 20;
    std::unique_ptr<MdbHandle, decltype(&mdb_close)> mdb(mdb_open(path.c_str(), MDB_NOFLAGS), &mdb_close);
    mdb_set_bind_size(mdb.get(), kBindSize);
    // The same 19-character form that DateTime::iso has, such as "2021-12-02 00:00:00", so that
    // dates compare as plain text.
    mdb_set_date_fmt(mdb.get(), "%Y-%m-%d %H:%M:%S");
    // Booleans come as "1" and "0", which is what AsReaderText gives for a bool.
    mdb_set_boolean_fmt_numbers(mdb.get());
    // Without braces, to match the text AsLibmdbWritesIt leaves after it takes them off.
    mdb_set_repid_fmt(mdb.get(), MDB_NOBRACES_4_2_2_2_6);
    mdb_read_catalog(mdb.get(), MDB_ANY);
    // libmdb takes the name as a mutable char pointer, so it gets a copy of its own with the
    // closing zero byte added by hand.
    std::vector<char> tableName(name.begin(), name.end());
    tableName.push_back('\0');
    MdbTableDef* table = mdb_read_table_by_name(mdb.get(), tableName.data(), MDB_TABLE);
    mdb_read_columns(table);
    mdb_rewind_table(table);
    // The outer vector gets its final size here and must not grow later: libmdb keeps the
    // addresses of these buffers and of the lengths and writes to them at each fetch.
    std::vector<std::vector<char>> buffers(table->num_cols, std::vector<char>(kBindSize));
    std::vector<int> lengths(table->num_cols);
    // libmdb numbers bound columns from 1, while buffers and lengths count from 0.
    for (unsigned i = 0; i < table->num_cols; ++i)
        mdb_bind_column(table, static_cast<int>(i + 1), buffers[i].data(), &lengths[i]);
    std::vector<std::vector<std::string>> rows;
    while (mdb_fetch_row(table)) {
        std::vector<std::string> row;
        for (unsigned i = 0; i < table->num_cols; ++i) {
            auto* column = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
            // A long binary value is not taken from its bound buffer but read whole through its
            // chain of pages. An empty or null one gives a null pointer and size 0, which becomes
            // an empty string. The buffer mdb_ole_read_full returns belongs to the caller, hence
            // the free, which does nothing for null.
            if (column->col_type == MDB_OLE) {
                std::size_t size = 0;
                void* bytes = column->cur_value_len ? mdb_ole_read_full(mdb.get(), column, &size) : nullptr;
                row.emplace_back(static_cast<const char*>(bytes), size);
                free(bytes);
            } else {
                // Read as a C string, so the text ends at the first zero byte; AsLibmdbWritesIt
                // cuts Binary values at the same place.
                row.emplace_back(buffers[i].data());
            }
        }
        rows.push_back(row);
    }
    // The definition is released while its handle is still open; the handle closes itself on
    // return.
    mdb_free_tabledef(table);
    return rows;
}

// A value as libmdb's text of it; libmdb writes a null and the zero-length text alike.
std::string AsReaderText(const Value& value, ColumnType type) {
    char text[64];
    // Value holds a Single as a double too, so only the column's type tells how many digits to
    // print. A Single of 0.15 is cast back to float and printed with 8 digits as "0.15000001",
    // while a Double of 0.15 gives "0.15" with 16. The longest such text is well under the 64
    // characters of the buffer.
    if (const auto* number = std::get_if<double>(&value)) {
        if (type == ColumnType::Single)
            std::snprintf(text, sizeof text, "%.8g", static_cast<float>(*number));
        else
            std::snprintf(text, sizeof text, "%.16g", *number);
        return text;
    }
    if (const auto* flag = std::get_if<bool>(&value)) return *flag ? "1" : "0";
    if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
    if (const auto* money = std::get_if<Currency>(&value)) return CurrencyText(*money);
    if (const auto* date = std::get_if<DateTime>(&value)) return date->iso;
    if (const auto* bytes = std::get_if<Bytes>(&value)) return bytes->bytes;
    if (const auto* guid = std::get_if<Guid>(&value)) return guid->text;
    if (const auto* decimal = std::get_if<Decimal>(&value)) return decimal->text;
    if (const auto* string = std::get_if<std::string>(&value)) return *string;
    // What is left is the null, which thus reads the same as an empty text. Comparisons made
    // through this function can't tell the two apart.
    return "";
}

// libmdb 1.0 formats a date right only from 1899-12-30 to about 2637, and only to the second
// (59.6 seconds become "24:00:00").
bool ReaderFormatsDate(const Value& value) {
    // The dates are compared as text, which works because the ISO form starts with a four-digit,
    // zero-padded year: "0632-01-01 00:00:00" sorts before "1899-12-30" and "9999-01-01 00:00:00"
    // after "2600", so both give false. A length of 19 is a date and time to the second; a text
    // with a fraction is longer. Any value that is not a date passes.
    const auto* date = std::get_if<DateTime>(&value);
    return !date || (date->iso >= "1899-12-30" && date->iso < "2600" && date->iso.size() == 19);
}

// A value as libmdb 1.0 writes it where it writes it wrong: a Replication ID without its braces
// (the format with braces drops a dash), a Binary value to its first zero byte, and each character beyond
// Unicode's first plane of a text as two question marks.
std::string AsLibmdbWritesIt(const Value& value, ColumnType type) {
    std::string text = AsReaderText(value, type);
    // Drops the first and the last character, the braces, so 38 characters become 36.
    if (std::holds_alternative<Guid>(value)) return text.substr(1, text.size() - 2);
    // A Binary value is bound as text, which ends at its first zero byte.
    if (type == ColumnType::Binary) return text.substr(0, text.find('\0'));
    if (!std::holds_alternative<std::string>(value)) return text;
    std::string written;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xF8) == 0xF0) {
            written += "??";
            i += 3;
        } else {
            written += text[i];
        }
    }
    return written;
}

// The parameter is the name of a sample file, which JetSample turns into its path.
class SampleFileTest : public test::JetSampleTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SampleFileTest, EveryTableHoldsWhatTheReaderReturns) {
    const std::string path = JetSample(GetParam());
    Source source(path);
    // Without this a catalog read as empty would pass, as the loop below would compare nothing.
    ASSERT_FALSE(source.GetCatalog().tables.empty());
    for (const Table& table : source.GetCatalog().tables) {
        std::vector<std::vector<Value>> ours = RowsOf(source, table.name);
        std::vector<std::vector<std::string>> reader = ReaderRows(path, table.name);
        // This size check and the one on the columns are ASSERTs because the loops index both
        // results with the same r and c; going on after a mismatch would read past the end of the
        // shorter one.
        ASSERT_EQ(ours.size(), reader.size()) << table.name;
        // A third count, the one the catalog gives for the table, must agree with the rows read.
        EXPECT_EQ(static_cast<long>(ours.size()), table.rowCount) << table.name;
        for (std::size_t r = 0; r < ours.size(); ++r) {
            ASSERT_EQ(ours[r].size(), reader[r].size());
            for (std::size_t c = 0; c < ours[r].size(); ++c) {
                // Columns the reader does not read (attachments, multiple values) are named in the report.
                if (!ReaderFormatsDate(ours[r][c]) || table.columns[c].type == ColumnType::Unsupported)
                    continue;
                // The reader's exact value is first rewritten the way libmdb would print it, so
                // known differences in libmdb's output don't count as mismatches. Dates left out
                // above are covered by DatesAtTheEdgesAreExact.
                EXPECT_EQ(AsLibmdbWritesIt(ours[r][c], table.columns[c].type), reader[r][c])
                    << table.name << " row " << r << " column " << table.columns[c].name;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleFileTest, ::testing::ValuesIn(test::kSoundAccessFiles),
                         test::SampleCaseName());

using JetSourceTest = test::JetSampleTest;

// The list is compared as a vector, so the order of the tables in the catalog is checked along
// with the names and the rows read. "Umsätze" also shows that a name outside ASCII comes out as
// UTF-8.
TEST_F(JetSourceTest, NorthwindHasItsTablesWithTheirRows) {
    Source source(JetSample("nwind.mdb"));
    EXPECT_EQ(source.GetCatalog().format, "Jet 3");
    std::vector<std::pair<std::string, long>> tables;
    for (const Table& table : source.GetCatalog().tables)
        tables.emplace_back(table.name, static_cast<long>(RowsOf(source, table.name).size()));
    EXPECT_EQ(tables, (std::vector<std::pair<std::string, long>>{{"Order Details", 2155},
                                                                 {"Orders", 830},
                                                                 {"Products", 77},
                                                                 {"Shippers", 3},
                                                                 {"Categories", 8},
                                                                 {"Customers", 91},
                                                                 {"Employees", 9},
                                                                 {"Suppliers", 29},
                                                                 {"Umsätze", 830}}));
}

// The sum of a Currency column, in ten-thousandths.
std::int64_t CurrencySum(const Source& source, const std::string& table, const std::string& column) {
    const Table& definition = *source.GetCatalog().FindTable(table);
    // FindColumn points into definition.columns, so its distance from the first element is the
    // column's index, and a row's values lie in that same order. The column must exist, or the
    // subtraction has no meaning.
    auto at = static_cast<std::size_t>(definition.FindColumn(column) - definition.columns.data());
    std::int64_t sum = 0;
    source.ReadRows(definition, [&](const std::vector<Value>& row) {
        // A null holds no Currency and adds nothing to the sum.
        if (const auto* money = std::get_if<Currency>(&row[at])) sum += money->tenThousandths;
    });
    return sum;
}

TEST_F(JetSourceTest, CurrenciesAreExact) {
    Source northwind(JetSample("nwind.mdb"));
    // In ten-thousandths: 649426900 is 64,942.69, and 22227100 below is 2,222.71. The sums are of
    // integers, so a single value off by one ten-thousandth changes the result, with no rounding
    // to hide it.
    EXPECT_EQ(CurrencySum(northwind, "Orders", "Freight"), 649426900);
    EXPECT_EQ(CurrencySum(northwind, "Products", "UnitPrice"), 22227100);
    Source assets(JetSample("ASampleDatabase.accdb"));
    EXPECT_EQ(CurrencySum(assets, "Asset Items", "Cost"), 981645000);
    // Second row, third column: a unit price of 9.80.
    EXPECT_EQ(std::get<Currency>(RowsOf(northwind, "Order Details")[1][2]), Currency{98000});
}

TEST_F(JetSourceTest, OleObjectsAreWhole) {
    Source source(JetSample("nwind.mdb"));
    std::vector<std::size_t> photos;
    // The photo is taken by its position, the fifteenth column. nwind.mdb has pages of 2048 bytes,
    // so 21626 bytes need at least eleven of them: a reader that stopped at the first page of the
    // chain would give a far smaller size.
    for (const auto& row : RowsOf(source, "Employees"))
        photos.push_back(std::get<Bytes>(row[14]).bytes.size());
    EXPECT_EQ(photos,
              (std::vector<std::size_t>{21626, 21626, 21722, 21626, 21626, 21626, 21626, 21626, 21626}));
    for (const auto& row : RowsOf(source, "Categories"))
        EXPECT_EQ(std::get<Bytes>(row[3]).bytes.size(), 10746u);
}

// Takes in years that ReaderFormatsDate keeps out of the comparison with libmdb, from 632 to 9999,
// so here the expected dates are written out.
TEST_F(JetSourceTest, DatesAtTheEdgesAreExact) {
    Source source(JetSample("DateTestDatabase.mdb"));
    EXPECT_EQ(source.GetCatalog().format, "Jet 4");
    std::vector<std::vector<std::string>> dates;
    std::vector<std::string> texts;
    for (const auto& row : RowsOf(source, "DateTest")) {
        dates.push_back(
            {std::get<DateTime>(row[1]).iso, std::get<DateTime>(row[2]).iso, std::get<DateTime>(row[3]).iso});
        texts.push_back(std::get<std::string>(row[4]));
    }
    EXPECT_EQ(dates, (std::vector<std::vector<std::string>>{
                         {"2021-12-02 00:00:00", "2021-12-02 00:00:00", "2021-12-02 00:00:00"},
                         {"9999-01-01 00:00:00", "9999-01-01 00:00:00", "9999-01-01 00:00:00"},
                         {"1898-01-01 00:00:00", "1899-01-01 00:00:00", "1900-01-01 00:00:00"},
                         {"0632-01-01 00:00:00", "0633-01-01 00:00:00", "0634-01-01 00:00:00"},
                         {"2021-12-02 00:00:00", "2021-12-02 00:00:00", "2021-12-02 00:00:00"},
                         {"2021-12-02 00:00:00", "2021-12-02 00:00:00", "2021-12-02 00:00:00"}}));
    // The fifth text holds the backslashes and letters themselves, the sixth a real carriage
    // return and line feed; neither may be turned into the other.
    EXPECT_EQ(texts, (std::vector<std::string>{"Hello", "Year 9999", "Pre-1900 years", "Pre-1000 years",
                                               "Escaped new line \\r\\n in field", "New line\r\nin field"}));
}

// The enumerator's number is the index into the table, so the names must stand in the order in
// which ColumnType declares its values. A type added to the enum needs its name at the same place
// here, or the names after it shift and the last index runs past the end.
const char* TypeName(ColumnType type) {
    constexpr const char* kNames[] = {"Yes/No",         "Byte",    "Integer",    "Long Integer",
                                      "Currency",       "Single",  "Double",     "Date/Time",
                                      "Binary",         "Text",    "OLE Object", "Memo",
                                      "Replication ID", "Decimal", "unsupported"};
    return kNames[static_cast<int>(type)];
}

// A column as mdb-schema shows it, with its rules spelled out.
std::string Facts(const Column& c) {
    // Only what departs from the plain case is written: a size of 0 and a flag that is off add
    // nothing. CategoryName, 15 long and required, gives "CategoryName: Text (15), required". The
    // default is tested for presence, not for content, so an empty default would still show as ",
    // default ".
    std::string text = c.name + ": " + TypeName(c.type);
    if (c.size != 0) text += " (" + std::to_string(c.size) + ")";
    if (c.required) text += ", required";
    if (c.allowZeroLength) text += ", zero length";
    if (c.autoNumber) text += ", autonumber";
    if (c.defaultValue) text += ", default " + *c.defaultValue;
    return text;
}

std::vector<std::string> FactsOf(const Table& table) {
    std::vector<std::string> facts;
    for (const Column& column : table.columns) facts.push_back(Facts(column));
    return facts;
}

TEST_F(JetSourceTest, ColumnsHaveTheirTypesSizesAndRules) {
    using Lines = std::vector<std::string>;
    Source northwind(JetSample("nwind.mdb"));
    const Catalog& catalog = northwind.GetCatalog();
    EXPECT_EQ(FactsOf(*catalog.FindTable("Order Details")),
              (Lines{"OrderID: Long Integer", "ProductID: Long Integer, required",
                     "UnitPrice: Currency, required, default 0", "Quantity: Integer, required, default 1",
                     "Discount: Single, required, default 0"}));
    EXPECT_EQ(FactsOf(*catalog.FindTable("Categories")),
              (Lines{"CategoryID: Long Integer, autonumber", "CategoryName: Text (15), required",
                     "Description: Memo", "Picture: OLE Object"}));
    const Table& products = *catalog.FindTable("Products");
    EXPECT_EQ(FactsOf(products)[1], "ProductName: Text (40), required");
    // The default is the expression as the file keeps it, equals sign included, and is not worked
    // out to a value.
    EXPECT_EQ(FactsOf(products)[9], "Discontinued: Yes/No, default =No");
    EXPECT_EQ(FactsOf(*catalog.FindTable("Orders"))[3], "OrderDate: Date/Time");

    Source dates(JetSample("DateTestDatabase.mdb"));
    // Zero length shows up only on the two text columns; the tables are taken by position here, so
    // their order in the catalog matters.
    EXPECT_EQ(FactsOf(dates.GetCatalog().tables.at(0)),
              (Lines{"IDCol: Long Integer, default 0", "DateTimeCol: Date/Time", "DateCol: Date/Time",
                     "TimeCol: Date/Time", "LongTextCol: Memo, zero length",
                     "ShortTextCol: Text (255), zero length"}));
    Source assets(JetSample("ASampleDatabase.accdb"));
    EXPECT_EQ(assets.GetCatalog().format, "ACE 12");
    const Table& items = assets.GetCatalog().tables.at(0);
    EXPECT_EQ(items.name, "Asset Items");
    EXPECT_EQ(FactsOf(items)[0], "Asset No: Text (5)");
    EXPECT_EQ(FactsOf(items)[8], "Cost: Currency, default 0");
    EXPECT_EQ(FactsOf(items)[12], "Comments: Memo");
}

TEST_F(JetSourceTest, PropertiesWithoutAPlaceAreKeptWithTheirValues) {
    Source northwind(JetSample("nwind.mdb"));
    // UnitPrice is also required and has a default of 0, but neither may appear in this list,
    // because Column has fields of its own for them.
    const Column& price = *northwind.GetCatalog().FindTable("Order Details")->FindColumn("UnitPrice");
    std::vector<std::string> names;
    for (const Property& property : price.otherProperties)
        names.push_back(property.name + "=" + property.value);
    // Values come as text whatever their kind: a flag as "no", a number in decimal, an expression
    // as written. The names are in alphabetical order, and the comparison depends on it.
    EXPECT_EQ(names, (std::vector<std::string>{"Caption=Unit Price", "ColumnHidden=no", "ColumnOrder=0",
                                               "ColumnWidth=1080", "DecimalPlaces=255", "FilterLookup=1",
                                               "Format=$#,##0.00;($#,##0.00)", "ValidationRule=>=0",
                                               "ValidationText=You must enter a positive number."}));
}

// Each column is followed by a comma, the last one too, so a key on two columns reads "PrimaryKey
// primary unique (OrderID,ProductID,)"; the expected strings rely on that form. ignoreNulls is not
// shown here, and the test that needs it appends it.
std::string Describe(const Index& index) {
    std::string text =
        index.name + (index.primary ? " primary" : "") + (index.unique ? " unique" : "") + " (";
    for (const IndexColumn& column : index.columns)
        text += column.name + (column.descending ? " desc" : "") + ",";
    return text + ")";
}

// Order Details is on the many side of two relationships, "OrdersOrder Details" and "ProductsOrder
// Details", yet no index under either name may be listed.
TEST_F(JetSourceTest, IndexesAreReadWithoutTheRelationshipsOwn) {
    Source source(JetSample("nwind.mdb"));
    auto indexes = [&](const std::string& table) {
        std::vector<std::string> described;
        for (const Index& index : source.GetCatalog().FindTable(table)->indexes)
            described.push_back(Describe(index));
        return described;
    };
    EXPECT_EQ(
        indexes("Order Details"),
        (std::vector<std::string>{"OrderID (OrderID,)", "PrimaryKey primary unique (OrderID,ProductID,)",
                                  "ProductID (ProductID,)"}));
    EXPECT_EQ(indexes("Categories"), (std::vector<std::string>{"CategoryName unique (CategoryName,)",
                                                               "PrimaryKey primary unique (CategoryID,)"}));
}

// libmdb pairs a Jet 4 index with the columns of the physical index of its own number, and
// gives none when the numbers differ; the reader pairs them by the physical index's number.
TEST_F(JetSourceTest, Jet4IndexesHaveTheColumnsOfTheirPhysicalIndex) {
    // The Source lives only inside the lambda, so the result must be made of strings of its own
    // and hold nothing that points into the catalog. A table without indexes adds no line.
    auto indexes = [](const std::string& file) {
        Source source(JetSample(file));
        std::vector<std::string> described;
        for (const Table& table : source.GetCatalog().tables) {
            for (const Index& index : table.indexes)
                described.push_back(table.name + ": " + Describe(index) +
                                    (index.ignoreNulls ? " ignore nulls" : ""));
        }
        return described;
    };
    EXPECT_EQ(indexes("testIndexPropertiesV2000.mdb"),
              (std::vector<std::string>{"TableIgnoreNulls1: DataIndex (data,) ignore nulls",
                                        "TableIgnoreNulls1: PrimaryKey primary unique (row,)",
                                        "TableIgnoreNulls1_temp: DataIndex (data,) ignore nulls",
                                        "TableIgnoreNulls1_temp: PrimaryKey primary unique (row,)",
                                        "TableIgnoreNulls2: DataIndex (data1,data2,) ignore nulls",
                                        "TableIgnoreNulls2: PrimaryKey primary unique (row,)",
                                        "TableIgnoreNulls2_temp: DataIndex (data1,data2,) ignore nulls",
                                        "TableIgnoreNulls2_temp: PrimaryKey primary unique (row,)",
                                        "TableUnique1_temp: DataIndex unique (data,)",
                                        "TableUnique1_temp: PrimaryKey primary unique (row,)",
                                        "TableUnique2_temp: DataIndex unique (data1,data2,)",
                                        "TableUnique2_temp: PrimaryKey primary unique (row,)"}));
    EXPECT_EQ(indexes("delColTestV2000.mdb"),
              (std::vector<std::string>{"Table1: id (id,)", "Table1: id2 (id2,)"}));
}

// The page of a table's definition, as libmdb's catalog gives it.
std::size_t DefinitionPage(const std::string& path, const char* table) {
    std::unique_ptr<MdbHandle, decltype(&mdb_close)> mdb(mdb_open(path.c_str(), MDB_NOFLAGS), &mdb_close);
    mdb_read_catalog(mdb.get(), MDB_ANY);
    MdbCatalogEntry* entry = mdb_get_catalogentry_by_name(mdb.get(), table);
    // The entry belongs to the handle, so its page is read before the handle closes. An unknown
    // table gives 0, the page of the file's header.
    return entry ? entry->table_pg : 0;
}

// The calculated columns of an ACE 14 file come as plain columns of their result's type; those of
// a Decimal result, whose stored form the reader does not know, as unsupported ones.
TEST_F(JetSourceTest, CalculatedColumnsGiveTheirResults) {
    test::TemporaryFolder folder;
    const std::string path = folder.File("calculated.accdb");
    // The edit is made on bytes in memory and written to a temporary folder, so the shared sample
    // stays as it is.
    std::string bytes = test::ReadFile(JetSample("calcFieldTestV2010.accdb"));
    // The sample's definition counts 3 rows of the 4 the table holds: the count is made right by hand.
    const std::size_t rowCount = DefinitionPage(JetSample("calcFieldTestV2010.accdb"), "Table1") * 4096 + 16;
    // Makes sure that the offset, the definition's page times 4096 plus 16, does hit the count of
    // 3 before it is overwritten. If the table were not found the offset would be 16, inside the
    // file's header. Changing this one byte is enough, as both 3 and 4 fit in it.
    ASSERT_EQ(bytes[rowCount], 3);
    bytes[rowCount] = 4;
    test::WriteFile(path, bytes);
    Source source(path);
    const Table& table = *source.GetCatalog().FindTable("Table1");
    std::vector<std::string> calculated;
    for (const Column& column : table.columns) {
        if (column.calculated) calculated.push_back(column.name + ": " + TypeName(column.type));
    }
    EXPECT_EQ(calculated, (std::vector<std::string>{
                              "LastFirst: Text", "LastFirstLen: Long Integer", "MonthlySalary: Currency",
                              "IsRich: Yes/No", "AllNames: Memo", "WeeklySalary: unsupported",
                              "SalaryTest: Currency", "BoolTest: Yes/No", "DecimalTest: unsupported",
                              "FloatTest: Single", "BigNumTest: unsupported"}));
    // Must be a copy: the rows returned by RowsOf are gone at the end of this statement, and a
    // reference to the first one would dangle.
    const std::vector<Value> first = RowsOf(source, "Table1").at(0);
    auto at = [&](const char* column) {
        return first.at(static_cast<std::size_t>(table.FindColumn(column) - table.columns.data()));
    };
    EXPECT_EQ(at("LastFirst"), Value(std::string("Wayne, Bruce")));
    // "Wayne, Bruce" has 12 characters. A Value is equal only to one holding the same alternative,
    // so the expected number must be an int64, not an int.
    EXPECT_EQ(at("LastFirstLen"), Value(std::int64_t{12}));
    // 83,333.3333 in ten-thousandths, a twelfth of 1,000,000 kept to four decimals; SalaryTest
    // below is that 1,000,000 itself.
    EXPECT_EQ(at("MonthlySalary"), Value(Currency{833333333}));
    EXPECT_EQ(at("IsRich"), Value(true));
    EXPECT_EQ(at("AllNames"), Value(std::string("Wayne, Bruce=Wayne, Bruce")));
    EXPECT_EQ(at("SalaryTest"), Value(Currency{10000000000}));
}

TEST_F(JetSourceTest, RelationshipsKeepTheirRules) {
    Source source(JetSample("nwind.mdb"));
    std::vector<std::string> relationships;
    // Only the first pair of columns is written, and at(0) throws if a relationship came without
    // columns. An enforced relationship is the silent case: with no "not enforced" in the expected
    // lines, all seven must be enforced.
    for (const Relationship& r : source.GetCatalog().relationships) {
        relationships.push_back(r.name + ": " + r.table + "." + r.columns.at(0) + " -> " + r.relatedTable +
                                "." + r.relatedColumns.at(0) + (r.enforced ? "" : " not enforced") +
                                (r.cascadeUpdates ? " cascade updates" : "") +
                                (r.cascadeDeletes ? " cascade deletes" : ""));
    }
    EXPECT_EQ(relationships,
              (std::vector<std::string>{
                  "CategoriesProducts: Products.CategoryID -> Categories.CategoryID",
                  "CustomersOrders: Orders.CustomerID -> Customers.CustomerID cascade updates",
                  "EmployeesOrders: Orders.EmployeeID -> Employees.EmployeeID",
                  "OrdersOrder Details: Order Details.OrderID -> Orders.OrderID cascade deletes",
                  "ProductsOrder Details: Order Details.ProductID -> Products.ProductID",
                  "ShippersOrders: Orders.ShipVia -> Shippers.ShipperID",
                  "SuppliersProducts: Products.SupplierID -> Suppliers.SupplierID"}));
}

TEST_F(JetSourceTest, ObjectsWithoutTableDataAreNamed) {
    // Gives both how many objects of a kind there are and whether one of them has the name, so an
    // object filed under the wrong kind shows up in the count as well. The expected counts are
    // written with L because the pair holds a long.
    auto count = [](const Catalog& catalog, const std::string& kind, const std::string& name) {
        long kinds = 0;
        bool named = false;
        for (const OtherObject& object : catalog.otherObjects) {
            kinds += object.kind == kind;
            named = named || (object.kind == kind && object.name == name);
        }
        return std::make_pair(kinds, named);
    };
    Source northwind(JetSample("nwind.mdb"));
    EXPECT_EQ(count(northwind.GetCatalog(), "query", "Invoices"), std::make_pair(22L, true));
    // The kinds are the words the Italian report prints: "maschera" is a form and "modulo", below,
    // a module.
    EXPECT_EQ(count(northwind.GetCatalog(), "maschera", "Main Switchboard"), std::make_pair(21L, true));
    EXPECT_EQ(count(northwind.GetCatalog(), "report", "Invoice"), std::make_pair(13L, true));
    EXPECT_EQ(count(northwind.GetCatalog(), "macro", "Sample Autokeys"), std::make_pair(7L, true));
    EXPECT_EQ(count(northwind.GetCatalog(), "modulo", "Utility Functions"), std::make_pair(3L, true));
    Source assets(JetSample("ASampleDatabase.accdb"));
    EXPECT_EQ(count(assets.GetCatalog(), "query", "qryGSTCalculations"), std::make_pair(6L, true));
    // Its type in the catalog is a report's, to libmdb.
    Source odbc(JetSample("odbcLinkerTestV2007.accdb"));
    EXPECT_EQ(count(odbc.GetCatalog(), "tabella collegata (ODBC)", "Ordrar"), std::make_pair(1L, true));
    // Only the second half counts here: the linked table must not be listed a second time as a
    // report.
    EXPECT_EQ(count(odbc.GetCatalog(), "report", "Ordrar").second, false);
}

// The documents of the database's own are named with the properties a user gave them; one that
// holds only blanks and Access's own replication settings, as every fixture made from Access's
// templates does, is not named at all.
TEST_F(JetSourceTest, DatabaseDocumentsAreNamedOnlyWithThePropertiesTheyHold) {
    struct Case {
        const char* file;
        std::vector<std::string> documents;  // as the report names them
    };
    for (const Case& sample : std::vector<Case>{
             {"nwind.mdb",
              {R"("UserDefined" ("NWVersion"))", R"("SummaryInfo" ("Author", "Company", "Title"))"}},
             // Its Company is a blank; Title and Author are the user's.
             {"fixedNumericTestV2000.mdb", {R"("SummaryInfo" ("Author", "Title"))"}},
             {"defaults_V2003.mdb", {}},
             {"binIdxTestV2010.accdb", {}},
         }) {
        const Source source(JetSample(sample.file));
        std::vector<std::string> documents;
        // Other objects, such as queries and forms, are passed over. For a file with an empty
        // expected list, one document of this kind is enough to fail.
        for (const OtherObject& object : source.GetCatalog().otherObjects)
            if (object.kind == "proprietà del database") documents.push_back(object.Named());
        EXPECT_EQ(documents, sample.documents) << sample.file;
    }
}

// A case of a path that Source must refuse as soon as it is opened. make is a plain function
// pointer, so its lambdas can capture nothing and work from the path alone; one that does nothing
// leaves the path missing.
struct BadSource {
    std::string name;
    // Makes the file (or folder) at the path.
    void (*make)(const std::string& path);
    std::string expected;  // the message after the quoted path
};

// The start of the sample, cut after count bytes; a count beyond its size gives the whole file.
std::string SampleBytes(std::size_t count) {
    return test::ReadFile(JetSample("nwind.mdb")).substr(0, count);
}

// TruncatedMidPage keeps 1500000 bytes, which is 732 pages of 2048 and 864 bytes more. CatalogCut
// keeps five whole pages, 10240 bytes, so its length is in order and the catalog is what fails:
// the message's page row 1536 is 6 * 256 + 0, row 0 of page 6, which starts at 6 * 2048 = 12288,
// beyond the end. The two bytes of ShorterThanAHeader need their length spelled out, as the
// literal begins with a zero byte.
const BadSource kBadSources[] = {
    {"Missing", [](const std::string&) {}, " non esiste."},
    {"Folder", [](const std::string& path) { std::filesystem::create_directory(path); },
     " è una cartella, non un file Access."},
    {"Empty", [](const std::string& path) { test::WriteFile(path, ""); }, " è vuoto."},
    {"ShorterThanAHeader", [](const std::string& path) { test::WriteFile(path, std::string("\0\1", 2)); },
     " non è un database Access (Jet o ACE)."},
    {"RandomBytes",
     [](const std::string& path) {
         std::string bytes(65536, '\0');
         unsigned state = 12345;
         // A linear congruential generator with a fixed seed: the bytes look random but are the
         // same in each run, so a failure can be repeated. Unsigned arithmetic wraps by
         // definition, and the cast keeps bits 16 to 23 of the state.
         for (char& byte : bytes) byte = static_cast<char>((state = state * 1103515245 + 12345) >> 16);
         test::WriteFile(path, bytes);
     },
     " non è un database Access (Jet o ACE)."},
    {"SqliteFile",
     [](const std::string& path) {
         test::RunPlainSqlite(path, "CREATE TABLE t (a); INSERT INTO t VALUES (1)");
     },
     " non è un database Access (Jet o ACE)."},
    {"TruncatedMidPage", [](const std::string& path) { test::WriteFile(path, SampleBytes(1500000)); },
     " è danneggiato: la sua lunghezza non è un numero intero di pagine (forse è stato troncato)."},
    {"OnlyTheFirstPages", [](const std::string& path) { test::WriteFile(path, SampleBytes(2 * 2048)); },
     " è danneggiato: la sua lunghezza non è un numero intero di pagine (forse è stato troncato)."},
    {"CatalogCut", [](const std::string& path) { test::WriteFile(path, SampleBytes(5 * 2048)); },
     " è danneggiato: la definizione della tabella \"MSysObjects\" non si legge (libmdb: offset 12288 is "
     "beyond "
     "EOF; mdb_read_table: Unable to find page row 1536)."},
    {"EncryptedByOffice",
     [](const std::string& path) {
         std::filesystem::copy_file(JetSample("mr_data_office-agile-4.2.accdb"), path);
     },
     " è cifrato da Office (cifratura 4.2) e non si può leggere: toglierne la password con Access prima di "
     "importarlo."},
    {"Fifo", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
     " non è un file regolare."},
};

class BadSourceTest : public test::JetSampleTest, public ::testing::WithParamInterface<BadSource> {};

TEST_P(BadSourceTest, IsRefusedWithAMessageNamingTheFile) {
    test::TemporaryFolder folder;
    std::string path = folder.File("archivio.mdb");
    GetParam().make(path);
    // Opening alone must raise the error; no table is read here.
    const Error error = test::RaisedError([&] { Source source(path); }, "accepted");
    std::string expected = "\"" + path + "\"" + GetParam().expected;
    // A folder is not called a file, so its message begins with the quoted path; the others read
    // like: Il file "…/archivio.mdb" è vuoto.
    if (GetParam().name != "Folder") expected = "Il file " + expected;
    EXPECT_EQ(error.Description(), expected);
}

INSTANTIATE_TEST_SUITE_P(Files, BadSourceTest, ::testing::ValuesIn(kBadSources), test::CaseName());

// Where, in a sample, the stored header of the first row's long value of a column lies, and
// where the first part of its chain of pages does, as byte offsets in the file; found with
// libmdb's own reading, then edited in the bytes as an attacker would.
struct LongValuePlace {
    std::size_t header = 0;
    std::size_t firstPart = 0;
    // The page number is in the upper 24 bits and the row in the low 8: 0x00012A03 is row 3 of
    // page 0x12A, 298.
    std::uint32_t pointer = 0;
    std::size_t usageMap = 0;  // the table's list of its data pages, its first byte its kind
};

// The four bytes are copied as they lie, so this helper, like Put32, relies on a little-endian
// machine. All four must be inside the file.
std::uint32_t LittleEndianAt(const std::string& path, std::size_t at) {
    const std::string bytes = test::ReadFile(path);
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

LongValuePlace PlaceOfLongValue(const std::string& path, const char* tableName, const char* columnName) {
    std::unique_ptr<MdbHandle, decltype(&mdb_close)> mdb(mdb_open(path.c_str(), MDB_NOFLAGS), &mdb_close);
    mdb_read_catalog(mdb.get(), MDB_ANY);
    std::string name = tableName;
    MdbTableDef* table = mdb_read_table_by_name(mdb.get(), name.data(), MDB_TABLE);
    mdb_read_columns(table);
    mdb_rewind_table(table);
    MdbColumn* column = nullptr;
    for (unsigned i = 0; i < table->num_cols; ++i) {
        auto* candidate = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
        if (std::strcmp(candidate->name, columnName) == 0) column = candidate;
    }
    // The fetch is needed for more than the check: it loads the first row's page and sets cur_pg,
    // pg_buf and each column's cur_value_start, from which the positions below are worked out.
    EXPECT_TRUE(column && mdb_fetch_row(table));
    LongValuePlace place;
    const std::size_t pageSize = mdb->fmt->pg_size;
    // cur_value_start counts from the start of the page, so the page's own offset in the file is
    // added.
    place.header = mdb->cur_pg * pageSize + static_cast<std::size_t>(column->cur_value_start);
    // The pointer follows the first four bytes of the header, which hold the value's length; the
    // edits below write to both places.
    std::memcpy(&place.pointer, mdb->pg_buf + column->cur_value_start + 4, 4);
    void* page = nullptr;
    int offset = 0;
    size_t size = 0;
    // Returns 0 on success and gives the row's offset within its page, not within the file. With
    // pages of 2048 bytes, a pointer of 0x00012A03 gives 298 * 2048 = 610304 plus that offset.
    EXPECT_EQ(mdb_find_pg_row(mdb.get(), static_cast<int>(place.pointer), &page, &offset, &size), 0);
    place.firstPart = (place.pointer >> 8) * pageSize + static_cast<std::size_t>(offset);
    // The table's definition page holds a pointer of the same page and row form to its usage map,
    // at a place that depends on the file's format, so it is followed in the same way.
    const auto mapPointer = static_cast<int>(
        LittleEndianAt(path, table->entry->table_pg * pageSize + mdb->fmt->tab_usage_map_offset));
    EXPECT_EQ(mdb_find_pg_row(mdb.get(), mapPointer, &page, &offset, &size), 0);
    place.usageMap = static_cast<std::size_t>(mapPointer >> 8) * pageSize + static_cast<std::size_t>(offset);
    mdb_free_tabledef(table);
    return place;
}

// Overwrites four bytes in place, so the file keeps its length and nothing after them moves; at +
// 4 must not exceed the size.
void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
}

// One small change to an otherwise intact copy of nwind.mdb, four bytes at most, with the words
// the refusal must then contain.
struct EditedFile {
    std::string name;
    // Edits the bytes of nwind.mdb, given where the first employee's photo is kept.
    void (*edit)(std::string& bytes, const LongValuePlace& photo);
    std::string expected;  // the message after "Il file "PATH" è danneggiato: "
};

// Begins with a space because it is joined on after "un valore lungo". It must stay above
// kEditedFiles, whose messages are built from it when the program starts, in the order of
// definition.
const std::string kPhoto = " nella colonna \"Photo\" della tabella \"Employees\"";

// 0x3fffffff sets the 30 low bits of the length and leaves the top two clear: 1073741823, the
// number in the message. As pointers, 0xffff0000 is row 0 of page 0xffff00 and 0x00ffff00 is row 0
// of page 0xffff; with pages of 2048 bytes the nearer of them starts at 134215680. One is written
// in the row's header and the other at the start of the first part, so the first step of the chain
// and the later ones are both checked.
const EditedFile kEditedFiles[] = {
    // The first part of the chain names itself as the next one.
    {"LongValueChainLoops",
     [](std::string& bytes, const LongValuePlace& photo) { Put32(bytes, photo.firstPart, photo.pointer); },
     "un valore lungo" + kPhoto + " torna su una pagina già letta"},
    {"UsageMapOfNoKind", [](std::string& bytes, const LongValuePlace& photo) { bytes[photo.usageMap] = 7; },
     "l'elenco delle pagine della tabella \"Employees\" non si legge"},
    {"LongValueOfAGibibyte",
     [](std::string& bytes, const LongValuePlace& photo) { Put32(bytes, photo.header, 0x3fffffff); },
     "un valore lungo" + kPhoto + " dichiara 1073741823 byte, più di quanti il file ne tenga"},
    {"LongValuePastTheEnd",
     [](std::string& bytes, const LongValuePlace& photo) { Put32(bytes, photo.header + 4, 0xffff0000); },
     "un valore lungo" + kPhoto + " rimanda a una pagina oltre la fine del file"},
    {"LongValueChainPastTheEnd",
     [](std::string& bytes, const LongValuePlace& photo) { Put32(bytes, photo.firstPart, 0x00ffff00); },
     "un valore lungo" + kPhoto + " rimanda a una pagina oltre la fine del file"},
};

class EditedFileTest : public test::JetSampleTest, public ::testing::WithParamInterface<EditedFile> {};

TEST_P(EditedFileTest, IsRefusedAsDamaged) {
    test::TemporaryFolder folder;
    const std::string path = folder.File("edited.mdb");
    std::string bytes = test::ReadFile(JetSample("nwind.mdb"));
    // The places are looked up in the untouched sample and hold for the bytes in memory, which are
    // the same up to this call.
    GetParam().edit(bytes, PlaceOfLongValue(JetSample("nwind.mdb"), "Employees", "Photo"));
    test::WriteFile(path, bytes);
    const Error error = test::RaisedError(
        [&] {
            // Opening and reading are both inside the lambda, because damage to a table's rows
            // need not show until they are read.
            Source source(path);
            RowsOf(source, "Employees");
        },
        "accepted");
    EXPECT_EQ(error.Description(), "Il file \"" + path + "\" è danneggiato: " + GetParam().expected + ".");
}

INSTANTIATE_TEST_SUITE_P(Bytes, EditedFileTest, ::testing::ValuesIn(kEditedFiles), test::CaseName());

// Everything the reader gives of a file, as text: each table with its columns, their rules,
// its indexes and every row, the relationships and the other objects; empty when the file is
// refused as damaged.
std::string Everything(const std::string& path, std::string* refusal) {
    // Built up as the file is read and handed back only if all of it was. Null and empty text look
    // the same in it, as in AsReaderText.
    std::string text;
    try {
        Source source(path);
        for (const Table& table : source.GetCatalog().tables) {
            text += "table " + table.name + "\n";
            for (const std::string& facts : FactsOf(table)) text += facts + "\n";
            for (const Index& index : table.indexes) text += Describe(index) + "\n";
            for (const auto& row : RowsOf(source, table.name)) {
                for (std::size_t c = 0; c < row.size(); ++c)
                    text += AsReaderText(row[c], table.columns[c].type) + "|";
                text += "\n";
            }
        }
        for (const Relationship& relationship : source.GetCatalog().relationships)
            text += "relationship " + relationship.name + "\n";
        for (const OtherObject& object : source.GetCatalog().otherObjects)
            text += object.kind + " " + object.name + "\n";
    } catch (const Error& error) {
        *refusal = error.Description();
        return "";
    }
    return text;
}

// The page size must be the file's own, 2048 for nwind.mdb and 4096 for the other samples listed,
// or the cuts would fall inside a page and test something else.
struct CutSample {
    std::string name;
    const char* file;
    std::size_t pageSize;
    std::size_t step;  // every how many pages a cut is made
};

class CutSampleTest : public test::JetSampleTest, public ::testing::WithParamInterface<CutSample> {};

// A file cut at a page boundary is either refused as damaged or, when only pages that hold
// nothing were cut, read whole: never read in part.
TEST_P(CutSampleTest, IsRefusedOrReadWholeAtEveryPage) {
    test::TemporaryFolder folder;
    std::string unused;
    const std::string file = JetSample(GetParam().file);
    // The reference for all the cuts: the whole file must be read without a refusal, and if it
    // isn't, the message kept in unused is shown.
    const std::string whole = Everything(file, &unused);
    ASSERT_FALSE(whole.empty()) << unused;
    const std::string bytes = test::ReadFile(file);
    const std::size_t pages = bytes.size() / GetParam().pageSize;
    const std::string path = folder.File("cut.mdb");
    int refused = 0;
    // Starts from one page and stops short of the full count, so at least the last page is always
    // missing. With a step of 11 it keeps 1, 12, 23 pages and so on.
    for (std::size_t keep = 1; keep < pages; keep += GetParam().step) {
        test::WriteFile(path, bytes.substr(0, keep * GetParam().pageSize));
        std::string refusal;
        // libmdb's own lines go into the message, never to standard error alone.
        ::testing::internal::CaptureStderr();
        std::string read = Everything(path, &refusal);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << keep << " pages";
        if (refusal.empty()) {
            // A cut file that was accepted must give the very same text as the whole one; a single
            // lost row or object makes them differ.
            EXPECT_EQ(read, whole) << keep << " pages";
        } else {
            ++refused;
            // rfind from position 0 can match only at the very start, so this asks whether the
            // message begins with that text. The rest of the message varies with the place of the
            // cut.
            EXPECT_EQ(refusal.rfind("Il file \"" + path + "\" è danneggiato: ", 0), 0u)
                << keep << " pages: " << refusal;
        }
    }
    // Guards against a loop that proves nothing: if no cut were refused, the cuts would have hit
    // only pages that don't matter.
    EXPECT_GT(refused, 0);
}

// Northwind is tried at one page count in eleven and Boundaries at one in five; the others are cut
// at each page boundary.
INSTANTIATE_TEST_SUITE_P(Samples, CutSampleTest,
                         ::testing::Values(CutSample{"Northwind", "nwind.mdb", 2048, 11},
                                           CutSample{"Dates", "DateTestDatabase.mdb", 4096, 1},
                                           CutSample{"Assets", "ASampleDatabase.accdb", 4096, 1},
                                           CutSample{"Defaults", "defaults_V2003.mdb", 4096, 1},
                                           CutSample{"Boundaries", "synth_V2003_2000.mdb", 4096, 5},
                                           CutSample{"Indexes", "testIndexPropertiesV2000.mdb", 4096, 1},
                                           CutSample{"LongText", "mr_V2016_longtext.accdb", 4096, 1}),
                         test::CaseName());

}  // namespace
}  // namespace kp::jet
