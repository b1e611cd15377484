/*
 * Reads the rows of a table through libmdb and hands them to a callback as decoded values.
 * WalkRows builds a RowWalk for a single pass: Walk goes page by page and row by row, ReadValue
 * turns each field into a Value, and LongValue fetches what a memo or OLE field keeps on other
 * pages. Text counts undecodable texts in read_, which Walk returns at the end. Failures go
 * through file_.Damaged, and the code after such a call counts on it not returning.
 */
#include "jet/JetRows.h"

#include <set>

#include "jet/JetBytes.h"
#include "platform/Quoted.h"
#include "platform/RunSignals.h"

namespace kp::jet {
namespace {

// The row pointer of a row that has moved to another page; the row is read where it now is.
constexpr int kMovedRowFlag = 0x4000;
// Clears the flag bits above an offset and leaves the low 13 bits, 0 to 8191.
constexpr int kRowOffsetMask = 0x1fff;

// The first 32 bits of a long value (memo or OLE): its length and where it is kept.
constexpr std::uint32_t kLongValueInline = 0x80000000;
constexpr std::uint32_t kLongValueOnePage = 0x40000000;
constexpr std::uint32_t kLongValueLengthMask = 0x3fffffff;
constexpr std::size_t kLongValueHeader = MDB_MEMO_OVERHEAD;

std::uint32_t LittleEndian32(std::string_view bytes) {
    return static_cast<std::uint32_t>(LittleEndian(bytes, 0, 4));
}

// The walk over one table's rows.
class RowWalk {
  public:
    RowWalk(const File& file, MdbTableDef* definition, const Table& table)
        : file_(file), definition_(definition), table_(table) {}

    // The one values vector is refilled for every row, so a callback must copy what it wants to
    // keep. Rows are handed over before their number is checked, so what the callback has stored
    // is provisional until Walk returns.
    RowsRead Walk(const std::function<void(const std::vector<Value>&)>& row) {
        MdbHandle* handle = file_.Handle();
        read_.replacedTexts.assign(table_.columns.size(), 0);
        std::vector<MdbField> fields(std::max(1u, definition_->num_cols));
        std::vector<Value> values(table_.columns.size());
        mdb_rewind_table(definition_);
        const unsigned char* page = handle->pg_buf;
        while (definition_->num_cols > 0 && file_.Quietly([&] { return mdb_read_next_dpg(definition_); })) {
            int rows = mdb_get_int16(handle->pg_buf, handle->fmt->row_count_offset);
            for (int r = 0; r < rows; ++r) {
                int start = 0;
                size_t size = 0;
                if (mdb_find_row(handle, r, &start, &size) != 0 || size == 0 || (start & kMovedRowFlag) != 0)
                    continue;
                start &= kRowOffsetMask;
                int count =
                    file_.Quietly([&] { return mdb_crack_row(definition_, start, size, fields.data()); });
                if (count < 0)
                    file_.Damaged("una riga della tabella " + Quoted(table_.name) + " non si legge");
                for (std::size_t i = 0; i < definition_->num_cols; ++i) {
                    const MdbField& field = fields[i];
                    // A negative colnum becomes a huge std::size_t here, so the one comparison
                    // below catches both ends of the range.
                    auto column = static_cast<std::size_t>(field.colnum);
                    if (column >= values.size())
                        file_.Damaged("una riga della tabella " + Quoted(table_.name) + " non si legge");
                    values[column] = ReadValue(column, field, page);
                }
                row(values);
                ++read_.rows;
            }
        }
        // Compared only after the last page, since the number of readable rows is not known
        // earlier. A table without columns reads no page and passes only if its count is 0.
        if (read_.rows != table_.rowCount) {
            file_.Damaged("la tabella " + Quoted(table_.name) + " conta " + std::to_string(table_.rowCount) +
                          " righe, ma se ne leggono " + std::to_string(read_.rows) +
                          " (ripararlo con Access, «Compatta e ripristina database», prima di importarlo)");
        }
        return read_;
    }

  private:
    std::string Where(const Column& column) const {
        return " nella colonna " + Quoted(column.name) + " della tabella " + Quoted(table_.name);
    }

    Value ReadValue(std::size_t index, const MdbField& field, const unsigned char* page) {
        const Column& column = table_.columns[index];
        // A Yes/No value is its null bit: set for Yes; a calculated one is stored as a byte.
        if (column.type == ColumnType::YesNo && !column.calculated) return field.is_null == 0;
        // Must stay below the Yes/No test: a No has is_null set and would come out as null here.
        if (field.is_null || column.type == ColumnType::Unsupported) return std::monostate{};
        // Negative numbers are refused before the casts, which would turn them into huge ones.
        // With a page of 4096 bytes, a start of 4000 and a size of 100 end at 4100 and are
        // refused.
        if (field.start < 0 || field.siz < 0 ||
            static_cast<std::size_t>(field.start) + static_cast<std::size_t>(field.siz) >
                static_cast<std::size_t>(file_.Handle()->fmt->pg_size))
            file_.Damaged("un valore" + Where(column) + " esce dalla sua pagina");
        std::string_view raw(reinterpret_cast<const char*>(page + field.start),
                             static_cast<std::size_t>(field.siz));
        const bool longValue = column.type == ColumnType::Memo || column.type == ColumnType::OleObject;
        // For a long value raw is only its header at this point, so a calculated memo is unwrapped
        // further down, once its whole content has been fetched.
        if (column.calculated && !longValue) raw = Calculated(raw, column);
        if (column.type == ColumnType::YesNo) return !raw.empty() && raw[0] != 0;
        std::size_t fixed = FixedSize(column.type);
        if (fixed != 0) {
            if (raw.size() != fixed)
                file_.Damaged("un valore" + Where(column) + " non ha la lunghezza del suo tipo");
            std::optional<Value> value = FixedValue(column.type, raw, column.scale);
            // FixedValue comes back empty only for a DateTime, which is why the message can speak
            // of a date.
            if (!value) file_.Damaged("una data" + Where(column) + " è fuori dall'intervallo di Access");
            return std::move(*value);
        }
        switch (column.type) {
            case ColumnType::Binary:
                return Bytes{std::string(raw)};
            case ColumnType::OleObject:
                return Bytes{LongValue(raw, column)};
            case ColumnType::Text:
                return Text(raw, index);
            case ColumnType::Memo: {
                // A named variable, because Calculated returns a view into it that Text still has
                // to read.
                std::string whole = LongValue(raw, column);
                return Text(column.calculated ? Calculated(whole, column) : whole, index);
            }
            default:
                return std::monostate{};
        }
    }

    std::string_view Calculated(std::string_view stored, const Column& column) const {
        std::optional<std::string_view> result = CalculatedResult(stored);
        if (!result) file_.Damaged("un valore calcolato" + Where(column) + " è troncato");
        return *result;
    }

    // Adds one to the column's count for each text with a replacement, however many characters
    // were replaced in it. Jet 3 files have a code page decoder; without one the text is taken as
    // Unicode.
    std::string Text(std::string_view stored, std::size_t column) {
        const CodePageDecoder* codePage = file_.CodePage();
        DecodedText text = codePage ? codePage->Decode(stored) : DecodeUnicodeText(stored);
        if (text.replaced) ++read_.replacedTexts[column];
        return std::move(text.utf8);
    }

    // The whole of a memo or OLE value: kept in the row, on one page of its own, or in a chain of
    // pages, each starting with the pointer to the next. A length larger than the file, a page
    // past its end or one visited twice makes the file damaged before the value grows further.
    std::string LongValue(std::string_view header, const Column& column) const {
        if (header.size() < kLongValueHeader)
            file_.Damaged("un valore lungo" + Where(column) + " è troncato");
        // The first word holds two flag bits above a 30-bit length: 0x40000010 is a value of 16
        // bytes on one page.
        std::uint32_t flags = LittleEndian32(header);
        std::size_t length = flags & kLongValueLengthMask;
        auto pointer = LittleEndian32(header.substr(4));
        const auto pageSize = static_cast<std::size_t>(file_.Handle()->fmt->pg_size);
        std::string value;
        // An inline value needs no limit against the file size: its bytes are already in the row,
        // and the comparison at the end checks their number.
        if ((flags & kLongValueInline) != 0) {
            value.assign(header.substr(kLongValueHeader));
        } else if (length > file_.PageCount() * pageSize) {
            file_.Damaged("un valore lungo" + Where(column) + " dichiara " + std::to_string(length) +
                          " byte, più di quanti il file ne tenga");
        } else if ((flags & kLongValueOnePage) != 0) {
            value = LongValuePart(pointer, column);
        } else if ((flags & ~kLongValueLengthMask) == 0) {
            std::set<std::uint32_t> visited;
            // Reserving is bounded by now, as a length beyond the size of the whole file was
            // refused above.
            value.reserve(length);
            // Ends at a null pointer or once enough bytes are there. A chain that stops early or
            // overshoots is caught by the length comparison after the branches.
            while (pointer != 0 && value.size() < length) {
                // Without this a chain of parts that hold only a pointer could circle forever,
                // since value would not grow.
                if (!visited.insert(pointer).second)
                    file_.Damaged("un valore lungo" + Where(column) + " torna su una pagina già letta");
                std::string part = LongValuePart(pointer, column);
                if (part.size() < 4) file_.Damaged("un valore lungo" + Where(column) + " è troncato");
                pointer = LittleEndian32(part);
                // With a std::string the 4 is a start position, so this appends all that follows
                // the pointer. Parts of 4004 and 2004 bytes give a value of 6000.
                value.append(part, 4);
                DeferredSignals::ThrowIfReceived();
            }
        } else {
            file_.Damaged("un valore lungo" + Where(column) + " ha un formato sconosciuto");
        }
        if (value.size() != length)
            file_.Damaged("un valore lungo" + Where(column) + " ha " + std::to_string(value.size()) +
                          " byte invece di " + std::to_string(length));
        return value;
    }

    // The row that a long value's pointer names: its page in the high 24 bits, the row in the low 8.
    std::string LongValuePart(std::uint32_t pointer, const Column& column) const {
        // Pages count from 0. Pointer 0x1203 names row 3 of page 0x12, which is 18, so the file
        // needs at least 19 pages.
        if ((pointer >> 8) >= file_.PageCount())
            file_.Damaged("un valore lungo" + Where(column) + " rimanda a una pagina oltre la fine del file");
        void* page = nullptr;
        int offset = 0;
        size_t size = 0;
        if (file_.Quietly([&] {
                return mdb_find_pg_row(file_.Handle(), static_cast<int>(pointer), &page, &offset, &size);
            }) != 0)
            file_.Damaged("una pagina di un valore lungo" + Where(column) + " non si legge");
        // Copied out at once, so that the part does not depend on a page buffer when the next page
        // of the chain is read.
        return std::string(static_cast<const char*>(page) + offset, size);
    }

    const File& file_;
    MdbTableDef* definition_;
    const Table& table_;
    // Never reset as a whole: a second Walk on the same object would add to the first one's row
    // count.
    RowsRead read_;
};

}  // namespace

RowsRead WalkRows(const File& file, MdbTableDef* definition, const Table& table,
                  const std::function<void(const std::vector<Value>&)>& row) {
    return RowWalk(file, definition, table).Walk(row);
}

}  // namespace kp::jet
