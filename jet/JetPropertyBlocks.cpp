#include "jet/JetPropertyBlocks.h"

#include <cstdint>
#include <set>

#include "jet/JetBytes.h"

namespace kp::jet {
namespace {

constexpr std::string_view kJet3Mark{"KKD\0", 4};
constexpr std::string_view kJet4Mark{"MR2\0", 4};
// A block starts with its length (32 bits, itself included) and its kind (16 bits).
constexpr std::size_t kBlockHeader = 6;
constexpr unsigned kNamesBlock = 0x80;
// An entry of a block of properties: its length, its flags and type, the name's number, the
// value's size, then the value.
constexpr std::size_t kEntryHeader = 8;

unsigned Int16(std::string_view bytes, std::size_t at) {
    return static_cast<unsigned>(LittleEndian(bytes, at, 2));
}

std::uint32_t Int32(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(LittleEndian(bytes, at, 4));
}

// The least size of a value of the stored type, as the reader reads it; empty for a type the
// properties do not hold.
std::optional<std::size_t> ValueSize(unsigned type) {
    switch (type) {
        case 0x01:  // Yes/No
        case 0x02:  // Byte
            return 1;
        case 0x03:  // Integer
            return 2;
        case 0x04:  // Long Integer
        case 0x06:  // Single
        case 0x12:  // the number of a complex column
            return 4;
        case 0x07:  // Double
        case 0x08:  // Date/Time
            return 8;
        case 0x0f:  // Replication ID
            return 16;
        case 0x09:  // Binary
        case 0x0a:  // Text
        case 0x0b:  // OLE Object
        case 0x0c:  // Memo
            return 0;
        default:
            return std::nullopt;
    }
}

// The number of names the block of names holds, or empty when one runs past its end or comes twice.
std::optional<std::size_t> NameCount(std::string_view names) {
    std::set<std::string_view> seen;
    for (std::size_t at = 0; at < names.size();) {
        if (at + 2 > names.size()) return std::nullopt;
        const std::size_t length = Int16(names, at);
        if (at + 2 + length > names.size() || !seen.insert(names.substr(at + 2, length)).second)
            return std::nullopt;
        at += 2 + length;
    }
    return seen.size();
}

std::optional<std::string> PropertiesFault(std::string_view block, std::size_t names) {
    // The block's own name, after its length (32 bits) and the name's length (16 bits).
    if (block.size() < kBlockHeader) return "un blocco di proprietà è troncato";
    std::size_t at = kBlockHeader + Int16(block, 4);
    if (at > block.size()) return "il nome di un blocco di proprietà esce dal blocco";
    std::set<std::size_t> seen;
    while (at < block.size()) {
        if (at + kEntryHeader > block.size()) return "una proprietà esce dal suo blocco";
        std::size_t length = Int16(block, at);
        unsigned type = static_cast<unsigned char>(block[at + 3]);
        std::size_t name = Int16(block, at + 4);
        std::size_t size = Int16(block, at + 6);
        if (length < kEntryHeader || at + length > block.size() || kEntryHeader + size > length)
            return "una proprietà esce dal suo blocco";
        if (name >= names) return "una proprietà nomina un nome che l'elenco dei nomi non ha";
        if (!seen.insert(name).second) return "una proprietà compare due volte nel suo blocco";
        std::optional<std::size_t> least = ValueSize(type);
        if (!least) return "una proprietà ha un valore di tipo " + std::to_string(type) + ", che non esiste";
        if (size < *least) return "il valore di una proprietà è più corto del suo tipo";
        at += length;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> PropertyBlocksFault(std::string_view stored) {
    if (stored.substr(0, 4) != kJet3Mark && stored.substr(0, 4) != kJet4Mark)
        return "le proprietà non cominciano col segno del loro formato";
    std::optional<std::size_t> names;
    for (std::size_t at = kJet3Mark.size(); at < stored.size();) {
        if (at + kBlockHeader > stored.size()) return "un blocco di proprietà è troncato";
        std::uint32_t length = Int32(stored, at);
        unsigned kind = Int16(stored, at + 4);
        if (length < kBlockHeader || length > stored.size() - at)
            return "un blocco di proprietà esce dal valore";
        std::string_view block = stored.substr(at, length);
        if (kind == kNamesBlock) {
            names = NameCount(block.substr(kBlockHeader));
            if (!names)
                return "un nome dell'elenco delle proprietà esce dal suo blocco o vi compare due volte";
        } else if (kind <= 0x02) {
            if (!names) return "un blocco di proprietà viene prima dell'elenco dei nomi";
            if (std::optional<std::string> fault = PropertiesFault(block.substr(kBlockHeader), *names))
                return fault;
        } else {
            return "un blocco di proprietà è di un tipo sconosciuto (" + std::to_string(kind) + ")";
        }
        at += length;
    }
    return std::nullopt;
}

}  // namespace kp::jet
