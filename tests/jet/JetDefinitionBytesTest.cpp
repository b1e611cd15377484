/*
 * Builds a small Jet 4 table definition byte by byte and checks that the reader returns its
 * columns and indexes, or the right fault text when the bytes are cut or contradictory. The sound
 * definition is made once, and the faulty ones are either prefixes of it or the same layout with
 * one number changed.
 */
#include "jet/JetDefinitionBytes.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/support/CaseName.h"

namespace kp::jet {
namespace {

using namespace std::string_literals;
using test::PrintTo;

// Writes the low bytes of the value least significant first, growing the string with zeros if it
// is too short. 4000 in two bytes is a0 0f.
void Put(std::string& bytes, std::size_t at, std::uint32_t value, std::size_t size) {
    if (bytes.size() < at + size) bytes.resize(at + size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xff);
}

// The length counts bytes, not characters: "id" gives 04 00 69 00 64 00. Works for ASCII names
// only, since each character simply gets a zero high byte.
std::string Utf16Name(const std::string& name) {
    std::string bytes;
    Put(bytes, 0, static_cast<std::uint32_t>(2 * name.size()), 2);
    for (char c : name) bytes += std::string(1, c) + '\0';
    return bytes;
}

// A Jet 4 definition of a table of two columns, "id" (number 0) and "code" (number 1), and two
// logical indexes over one physical index on "code" descending: "PrimaryKey" and "Also", as
// Access shares a physical index between indexes of the same columns.
struct Jet4Definition {
    // Any value but 0 points "Also" at a physical index that does not exist, as there is just one.
    std::uint32_t realIndexOfAlso = 0;
    // Changes only the count in the header; two columns are written whatever it says.
    std::uint32_t columns = 2;

    std::string Bytes() const {
        // Where the parts begin: header 0, row count of the physical index 63, columns 75, column
        // names 125, physical index 141, logical indexes 193, their names 249, end 281. The cuts
        // in the fault cases depend on these offsets.
        std::string bytes(63, '\0');
        Put(bytes, 16, 7, 4);            // rows
        Put(bytes, 45, columns, 2);      // columns
        Put(bytes, 47, 2, 4);            // logical indexes
        Put(bytes, 51, 1, 4);            // physical indexes
        bytes += std::string(12, '\0');  // the physical index's row count
        for (std::uint32_t number : {0u, 1u}) {
            std::string column(25, '\0');
            column[0] = number == 0 ? 0x04 : 0x0a;
            Put(column, 5, number, 2);
            bytes += column;
        }
        bytes += Utf16Name("id") + Utf16Name("code");
        std::string real(52, '\0');
        Put(real, 4, 1, 2);  // column number 1, then its order: 0 for descending
        // A physical index has ten column slots of three bytes, a number and an order; 0xffff
        // marks the nine unused ones.
        for (std::size_t k = 1; k < 10; ++k) Put(real, 4 + 3 * k, 0xffff, 2);
        real[46] = 0x01;  // unique
        bytes += real;
        // The primary key (type 1), then the other index (type 0).
        for (auto [physical, type] : {std::pair{0u, 1}, std::pair{realIndexOfAlso, 0}}) {
            std::string logical(28, '\0');
            Put(logical, 8, physical, 4);
            logical[23] = static_cast<char>(type);
            bytes += logical;
        }
        return bytes + Utf16Name("PrimaryKey") + Utf16Name("Also");
    }
};

// Leaves out the names, whose UTF-16 zero bytes would make the text hard to read; the test
// compares them separately.
std::string Describe(const StoredDefinition& definition) {
    std::string text = std::to_string(definition.rows) + " rows;";
    for (const StoredColumn& column : definition.columns)
        text += " column " + std::to_string(column.number) + " type " + std::to_string(column.type) + ";";
    for (const StoredIndex& index : definition.indexes) {
        text += " index type " + std::to_string(index.type) + (index.unique ? " unique" : "") + " (";
        for (const StoredIndexColumn& column : index.columns)
            text += std::to_string(column.column) + (column.descending ? " desc" : "");
        text += ");";
    }
    return text;
}

TEST(StoredDefinitionTest, GivesEveryIndexTheColumnsOfItsPhysicalIndex) {
    auto read = ReadStoredDefinition(Jet4Definition{}.Bytes(), false);
    // The text after << is evaluated only on failure, when the variant does hold the fault;
    // otherwise std::get would throw.
    ASSERT_TRUE(std::holds_alternative<StoredDefinition>(read)) << std::get<std::string>(read);
    const StoredDefinition& definition = std::get<StoredDefinition>(read);
    EXPECT_EQ(Describe(definition),
              "7 rows; column 0 type 4; column 1 type 10; index type 1 unique (1 desc); index type 0 unique "
              "(1 desc);");
    // Names stay in their raw UTF-16 bytes. The s suffix keeps the zeros, which would end a plain
    // literal.
    EXPECT_EQ(definition.columns[1].name, "c\0o\0d\0e\0"s);
    EXPECT_EQ(definition.indexes[1].name, "A\0l\0s\0o\0"s);
}

struct FaultCase {
    std::string name;
    std::string bytes;
    std::string fault;
};

class StoredDefinitionFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(StoredDefinitionFaultTest, IsSaid) {
    auto read = ReadStoredDefinition(GetParam().bytes, false);
    ASSERT_TRUE(std::holds_alternative<std::string>(read));
    EXPECT_EQ(std::get<std::string>(read), GetParam().fault);
}

const std::string kSound = Jet4Definition{}.Bytes();

// Each cut falls inside the part it names: 90 within the columns, 126 one byte into the first
// column name's length, 200 within the first logical index, and one byte off the end in the last
// index name.
INSTANTIATE_TEST_SUITE_P(
    Bytes, StoredDefinitionFaultTest,
    ::testing::Values(
        FaultCase{"HeaderCut", kSound.substr(0, 40), "la definizione è troncata"},
        FaultCase{"ColumnsCut", kSound.substr(0, 90), "le colonne escono dalla definizione"},
        FaultCase{"ColumnNameCut", kSound.substr(0, 126), "il nome di una colonna esce dalla definizione"},
        FaultCase{"IndexesCut", kSound.substr(0, 200), "gli indici escono dalla definizione"},
        FaultCase{"IndexNameCut", kSound.substr(0, kSound.size() - 1),
                  "il nome di un indice esce dalla definizione"},
        FaultCase{"NoSuchPhysicalIndex", Jet4Definition{1, 2}.Bytes(),
                  "un indice rimanda a un indice fisico che non esiste"},
        FaultCase{"TooManyColumns", Jet4Definition{0, 4000}.Bytes(),
                  "la definizione conta più colonne o indici di quanti una tabella ne possa avere"}),
    test::CaseName());

}  // namespace
}  // namespace kp::jet
