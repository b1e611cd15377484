#include "jet/JetDefinitionBytes.h"

#include <cstdint>

#include "jet/JetBytes.h"

namespace kp::jet {
namespace {

// Where things are in a definition, in Jet 3 and in Jet 4 (ACE as Jet 4).
struct Layout {
    std::size_t rowCount;        // 32 bits
    std::size_t columnCount;     // 16 bits
    std::size_t indexCount;      // 32 bits: logical indexes
    std::size_t realIndexCount;  // 32 bits: physical indexes
    std::size_t columnsStart;    // after the physical indexes' row counts
    std::size_t realIndexRowCountSize;
    std::size_t columnEntrySize;
    std::size_t columnNumber;  // in a column's entry, 16 bits
    std::size_t columnExtraFlags;
    std::size_t nameLengthSize;
    std::size_t realIndexSkip;  // before a physical index's columns
    std::size_t realIndexSize;
    std::size_t realIndexFlags;  // after the ten columns, the usage map and the first page
    std::size_t indexSize;
    std::size_t indexRealNumber;  // in a logical index's entry, 32 bits
    std::size_t indexType;
};

constexpr Layout kJet3{12, 25, 27, 31, 43, 8, 18, 1, 0, 1, 0, 39, 38, 20, 4, 19};
constexpr Layout kJet4{16, 45, 47, 51, 63, 12, 25, 5, 16, 2, 4, 52, 46, 28, 8, 23};

constexpr std::size_t kIndexColumns = 10;
constexpr unsigned kNoColumn = 0xFFFF;
constexpr unsigned kCalculatedFlags = 0xC0;
constexpr unsigned kUniqueFlag = 0x01;
constexpr unsigned kIgnoreNullsFlag = 0x02;
// Larger counts than these are no table Access can make.
constexpr std::size_t kMostColumns = 255;
constexpr std::size_t kMostIndexes = 1000;

class Bytes {
  public:
    explicit Bytes(std::string_view bytes) : bytes_(bytes) {}

    bool Has(std::size_t at, std::size_t count) const {
        return at <= bytes_.size() && count <= bytes_.size() - at;
    }
    unsigned Byte(std::size_t at) const { return static_cast<unsigned char>(bytes_[at]); }
    unsigned Int16(std::size_t at) const { return static_cast<unsigned>(LittleEndian(bytes_, at, 2)); }
    std::uint32_t Int32(std::size_t at) const {
        return static_cast<std::uint32_t>(LittleEndian(bytes_, at, 4));
    }
    std::string_view Part(std::size_t at, std::size_t count) const { return bytes_.substr(at, count); }

  private:
    std::string_view bytes_;
};

struct RealIndex {
    std::vector<StoredIndexColumn> columns;
    unsigned flags = 0;
};

}  // namespace

std::variant<StoredDefinition, std::string> ReadStoredDefinition(std::string_view stored, bool jet3) {
    const Layout& at = jet3 ? kJet3 : kJet4;
    const Bytes bytes(stored);
    if (!bytes.Has(0, at.columnsStart)) return std::string("la definizione è troncata");
    StoredDefinition definition;
    definition.rows = static_cast<long>(bytes.Int32(at.rowCount));
    const std::size_t columns = bytes.Int16(at.columnCount);
    const std::size_t indexes = bytes.Int32(at.indexCount);
    const std::size_t realIndexes = bytes.Int32(at.realIndexCount);
    if (columns > kMostColumns || indexes > kMostIndexes || realIndexes > indexes)
        return std::string("la definizione conta più colonne o indici di quanti una tabella ne possa avere");
    std::size_t position = at.columnsStart + realIndexes * at.realIndexRowCountSize;
    if (!bytes.Has(position, columns * at.columnEntrySize))
        return std::string("le colonne escono dalla definizione");
    for (std::size_t i = 0; i < columns; ++i, position += at.columnEntrySize) {
        StoredColumn column;
        column.type = static_cast<int>(bytes.Byte(position));
        column.number = static_cast<int>(bytes.Int16(position + at.columnNumber));
        column.calculated =
            !jet3 && (bytes.Byte(position + at.columnExtraFlags) & kCalculatedFlags) == kCalculatedFlags;
        definition.columns.push_back(column);
    }
    auto readName = [&](std::string& name) {
        if (!bytes.Has(position, at.nameLengthSize)) return false;
        std::size_t length = at.nameLengthSize == 1 ? bytes.Byte(position) : bytes.Int16(position);
        position += at.nameLengthSize;
        if (!bytes.Has(position, length)) return false;
        name = bytes.Part(position, length);
        position += length;
        return true;
    };
    for (StoredColumn& column : definition.columns) {
        if (!readName(column.name)) return std::string("il nome di una colonna esce dalla definizione");
    }
    std::vector<RealIndex> real(realIndexes);
    if (!bytes.Has(position, realIndexes * at.realIndexSize))
        return std::string("gli indici escono dalla definizione");
    for (RealIndex& index : real) {
        for (std::size_t k = 0; k < kIndexColumns; ++k) {
            const std::size_t entry = position + at.realIndexSkip + 3 * k;
            if (bytes.Int16(entry) == kNoColumn) continue;
            index.columns.push_back({static_cast<int>(bytes.Int16(entry)), bytes.Byte(entry + 2) == 0});
        }
        index.flags = bytes.Byte(position + at.realIndexFlags);
        position += at.realIndexSize;
    }
    if (!bytes.Has(position, indexes * at.indexSize))
        return std::string("gli indici escono dalla definizione");
    for (std::size_t i = 0; i < indexes; ++i, position += at.indexSize) {
        StoredIndex index;
        index.type = static_cast<int>(bytes.Byte(position + at.indexType));
        const std::uint32_t realNumber = bytes.Int32(position + at.indexRealNumber);
        if (realNumber >= realIndexes)
            return std::string("un indice rimanda a un indice fisico che non esiste");
        const RealIndex& shared = real[realNumber];
        index.columns = shared.columns;
        index.unique = (shared.flags & kUniqueFlag) != 0;
        index.ignoreNulls = (shared.flags & kIgnoreNullsFlag) != 0;
        definition.indexes.push_back(index);
    }
    for (StoredIndex& index : definition.indexes) {
        if (!readName(index.name)) return std::string("il nome di un indice esce dalla definizione");
    }
    return definition;
}

}  // namespace kp::jet
