#include "jet/JetPropertyBlocks.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/support/CaseName.h"

namespace kp::jet {
namespace {

using namespace std::string_literals;
using test::PrintTo;

std::string Int16(unsigned value) {
    return {static_cast<char>(value & 0xff), static_cast<char>(value >> 8 & 0xff)};
}

std::string Int32(std::uint32_t value) {
    return Int16(value & 0xffff) + Int16(value >> 16);
}

// A block as Jet writes one: its length, itself included, its kind, then its bytes.
std::string Block(unsigned kind, const std::string& bytes) {
    return Int32(static_cast<std::uint32_t>(6 + bytes.size())) + Int16(kind) + bytes;
}

// The list of names: each name's length, then its UTF-16 bytes.
std::string Names(std::initializer_list<const char*> names) {
    std::string bytes;
    for (const char* name : names) {
        std::string utf16;
        for (const char* c = name; *c; ++c) utf16 += std::string(1, *c) + '\0';
        bytes += Int16(static_cast<unsigned>(utf16.size())) + utf16;
    }
    return Block(0x80, bytes);
}

// One property: its entry's length, flags and type, the name's number, the value's size, the value.
std::string Entry(unsigned type, unsigned name, const std::string& value) {
    return Int16(static_cast<unsigned>(8 + value.size())) + '\0' + static_cast<char>(type) + Int16(name) +
           Int16(static_cast<unsigned>(value.size())) + value;
}

// A block of properties of an unnamed owner (the table itself).
std::string Properties(const std::string& entries) {
    std::string bytes = Int32(static_cast<std::uint32_t>(6 + entries.size())) + Int16(0) + entries;
    return Block(0x00, bytes);
}

const std::string kMark = "MR2\0"s;
const std::string kSound =
    kMark + Names({"Required", "Format"}) + Properties(Entry(0x01, 0, "\1"s) + Entry(0x0a, 1, "x\0"s));

struct BlocksCase {
    std::string name;
    std::string stored;
    std::optional<std::string> fault;
};

class PropertyBlocksTest : public ::testing::TestWithParam<BlocksCase> {};

TEST_P(PropertyBlocksTest, AreSoundOrSayWhatIsWrong) {
    EXPECT_EQ(PropertyBlocksFault(GetParam().stored), GetParam().fault);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, PropertyBlocksTest,
    ::testing::Values(
        BlocksCase{"Sound", kSound, std::nullopt},
        BlocksCase{"Jet3Mark", "KKD\0"s + kSound.substr(4), std::nullopt},
        BlocksCase{"NoMark", "XYZ\0"s + kSound.substr(4),
                   "le proprietà non cominciano col segno del loro formato"},
        BlocksCase{"Cut", kSound.substr(0, kSound.size() - 1), "un blocco di proprietà esce dal valore"},
        BlocksCase{"BlockHeaderCut", kSound + "\1\0"s, "un blocco di proprietà è troncato"},
        BlocksCase{"BlockOfNoLength", kSound + Int32(0) + Int16(0), "un blocco di proprietà esce dal valore"},
        BlocksCase{"PropertiesBeforeNames", kMark + Properties(Entry(0x01, 0, "\1"s)),
                   "un blocco di proprietà viene prima dell'elenco dei nomi"},
        BlocksCase{"UnknownBlock", kSound + Block(0x33, ""),
                   "un blocco di proprietà è di un tipo sconosciuto (51)"},
        BlocksCase{"NameCut", kMark + Block(0x80, Int16(9) + "ab"),
                   "un nome dell'elenco delle proprietà esce dal suo blocco o vi compare due volte"},
        // Two numbers of one name: libmdb would lose the memory of one value.
        BlocksCase{"NameTwiceInTheList", kMark + Names({"Format", "Format"}),
                   "un nome dell'elenco delle proprietà esce dal suo blocco o vi compare due volte"},
        BlocksCase{"NameNumberPastTheList", kMark + Names({"Format"}) + Properties(Entry(0x0a, 1, "x\0"s)),
                   "una proprietà nomina un nome che l'elenco dei nomi non ha"},
        // An entry of length 0 would make libmdb read the same entry for ever.
        BlocksCase{"EntryOfNoLength",
                   kMark + Names({"Format"}) + Properties(Int16(0) + "\0\x0a"s + Int16(0) + Int16(0)),
                   "una proprietà esce dal suo blocco"},
        BlocksCase{
            "ValueLongerThanItsEntry",
            kMark + Names({"Format"}) + Properties(Int16(8) + "\0\x0a"s + Int16(0) + Int16(4) + "abcd"),
            "una proprietà esce dal suo blocco"},
        // libmdb would keep the second value and lose the memory of the first.
        BlocksCase{"NameTwiceInABlock",
                   kMark + Names({"Format"}) + Properties(Entry(0x0a, 0, "x\0"s) + Entry(0x0a, 0, "y\0"s)),
                   "una proprietà compare due volte nel suo blocco"},
        BlocksCase{"DoubleOfTwoBytes", kMark + Names({"Scale"}) + Properties(Entry(0x07, 0, "\1\2"s)),
                   "il valore di una proprietà è più corto del suo tipo"},
        BlocksCase{"NoSuchType", kMark + Names({"Scale"}) + Properties(Entry(0x30, 0, "\1\2"s)),
                   "una proprietà ha un valore di tipo 48, che non esiste"}),
    test::CaseName());

}  // namespace
}  // namespace kp::jet
