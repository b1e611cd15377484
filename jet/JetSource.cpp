#include "jet/JetSource.h"

// glib must come first: mdbtools.h includes it inside its extern "C" block.
#include <glib.h>
#include <mdbtools.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "ado/SqlNames.h"
#include "platform/Error.h"
#include "platform/Quoted.h"

namespace kp::jet {
namespace {

using ado::SameName;

// The first page of every Jet and ACE file: a page type of 0 and the engine's name.
constexpr std::size_t kSignatureOffset = 4;
constexpr std::string_view kJetSignature{"Standard Jet DB\0", 16};
constexpr std::string_view kAceSignature{"Standard ACE DB\0", 16};
constexpr std::size_t kVersionOffset = 0x14;
constexpr std::size_t kJet3PageSize = 2048;
constexpr std::size_t kPageSize = 4096;

// The row pointer of a row that has moved to another page; the row is read where it now is.
constexpr int kMovedRowFlag = 0x4000;
constexpr int kRowOffsetMask = 0x1fff;

// The first 32 bits of a long value (memo or OLE): its length and where it is kept.
constexpr std::uint32_t kLongValueInline = 0x80000000;
constexpr std::uint32_t kLongValueOnePage = 0x40000000;
constexpr std::uint32_t kLongValueLengthMask = 0x3fffffff;
constexpr std::size_t kLongValueHeader = MDB_MEMO_OVERHEAD;

// Relationship attributes, as MSysRelationships keeps them.
constexpr long kRelationNotEnforced = 0x2;
constexpr long kRelationCascadeUpdates = 0x100;
constexpr long kRelationCascadeDeletes = 0x1000;

// Catalog flags of the engine's own objects.
constexpr unsigned long kEngineObjectFlag = 0x80000000;

// The properties the archive carries over as the column's own rules.
constexpr std::array kCarriedColumnProperties{"Required", "AllowZeroLength", "DefaultValue"};

std::string FormatName(guint32 version) {
    switch (version) {
        case MDB_VER_JET3:
            return "Jet 3";
        case MDB_VER_JET4:
            return "Jet 4";
        case MDB_VER_ACCDB_2007:
            return "ACE 12";
        case MDB_VER_ACCDB_2010:
            return "ACE 14";
        case MDB_VER_ACCDB_2013:
            return "ACE 15";
        case MDB_VER_ACCDB_2016:
            return "ACE 16";
        default:
            return "ACE 17";
    }
}

ColumnType TypeOf(int stored) {
    switch (stored) {
        case MDB_BOOL:
            return ColumnType::YesNo;
        case MDB_BYTE:
            return ColumnType::Byte;
        case MDB_INT:
            return ColumnType::Integer;
        case MDB_LONGINT:
            return ColumnType::LongInteger;
        case MDB_MONEY:
            return ColumnType::Currency;
        case MDB_FLOAT:
            return ColumnType::Single;
        case MDB_DOUBLE:
            return ColumnType::Double;
        case MDB_DATETIME:
            return ColumnType::DateTime;
        case MDB_BINARY:
            return ColumnType::Binary;
        case MDB_TEXT:
            return ColumnType::Text;
        case MDB_OLE:
            return ColumnType::OleObject;
        case MDB_MEMO:
            return ColumnType::Memo;
        case MDB_REPID:
            return ColumnType::ReplicationId;
        case MDB_NUMERIC:
            return ColumnType::Decimal;
        default:
            return ColumnType::Unsupported;
    }
}

// The bytes a value of a fixed-size type takes; 0 for the others.
std::size_t FixedSize(ColumnType type) {
    switch (type) {
        case ColumnType::Byte:
            return 1;
        case ColumnType::Integer:
            return 2;
        case ColumnType::LongInteger:
        case ColumnType::Single:
            return 4;
        case ColumnType::Currency:
        case ColumnType::Double:
        case ColumnType::DateTime:
            return 8;
        case ColumnType::ReplicationId:
            return 16;
        case ColumnType::Decimal:
            return 17;
        default:
            return 0;
    }
}

std::string OtherObjectKind(int type) {
    switch (type) {
        case MDB_QUERY:
            return "query";
        case MDB_FORM:
            return "maschera";
        case MDB_REPORT:
            return "report";
        case MDB_MACRO:
            return "macro";
        case MDB_MODULE:
            return "modulo";
        case MDB_LINKED_TABLE:
            return "tabella collegata";
        case MDB_DATABASE_PROPERTY:
            return "proprietà del database";
        case MDB_UNKNOWN_0A:
            return "utente o gruppo";
        default:
            return "oggetto di tipo " + std::to_string(type);
    }
}

// Catalog entries that are no object of the user's: the engine's folders of objects and the
// relationships, which MSysRelationships describes.
bool IsStructuralEntry(int type) {
    return type == MDB_SYSTEM_TABLE || type == MDB_RELATIONSHIP || type == MDB_TABLE;
}

std::vector<Property> PropertiesOf(const MdbProperties* props, bool (*carried)(const std::string&)) {
    std::vector<Property> properties;
    if (!props || !props->hash) return properties;
    GHashTableIter iter;
    gpointer key = nullptr;
    gpointer value = nullptr;
    g_hash_table_iter_init(&iter, props->hash);
    while (g_hash_table_iter_next(&iter, &key, &value)) {
        std::string name = static_cast<const char*>(key);
        if (carried && carried(name)) continue;
        properties.push_back({name, value ? static_cast<const char*>(value) : ""});
    }
    std::sort(properties.begin(), properties.end(),
              [](const Property& a, const Property& b) { return a.name < b.name; });
    return properties;
}

bool IsCarriedColumnProperty(const std::string& name) {
    return std::find(kCarriedColumnProperties.begin(), kCarriedColumnProperties.end(), name) !=
           kCarriedColumnProperties.end();
}

bool YesProperty(const MdbColumn* column, const char* name) {
    const char* value = mdb_col_get_prop(column, name);
    return value && std::strcmp(value, "yes") == 0;
}

std::uint64_t LittleEndian(const unsigned char* bytes, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = count; i-- > 0;) value = value << 8 | bytes[i];
    return value;
}

// The first bytes of the file, enough to know its kind.
std::string FileHeader(std::istream& in) {
    std::string header(kVersionOffset + 1, '\0');
    in.read(header.data(), static_cast<std::streamsize>(header.size()));
    header.resize(static_cast<std::size_t>(in.gcount()));
    return header;
}

}  // namespace

const Column* Table::FindColumn(const std::string& column) const {
    for (const Column& candidate : columns) {
        if (SameName(candidate.name, column)) return &candidate;
    }
    return nullptr;
}

const Table* Catalog::FindTable(const std::string& table) const {
    for (const Table& candidate : tables) {
        if (SameName(candidate.name, table)) return &candidate;
    }
    return nullptr;
}

// libmdb's handle on the file and the definitions it read, with the row reader over them.
class Source::Reader {
  public:
    explicit Reader(const std::string& path) : path_(path) {
        CheckFileKind();
        handle_.reset(mdb_open(path.c_str(), MDB_NOFLAGS));
        if (!handle_) Refuse("non si apre come database Access");
        if (handle_->f->jet_version == MDB_VER_JET3)
            codePage_ = std::make_unique<CodePageDecoder>(handle_->f->code_page);
        if (!mdb_read_catalog(handle_.get(), MDB_ANY)) Damaged("il catalogo degli oggetti non si legge");
    }

    ~Reader() {
        for (auto& [name, table] : tables_) mdb_free_tabledef(table);
    }

    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    Catalog ReadCatalog() {
        Catalog catalog;
        catalog.format = FormatName(handle_->f->jet_version);
        MdbCatalogEntry* relationships = nullptr;
        for (unsigned i = 0; i < handle_->num_catalog; ++i) {
            auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(handle_->catalog, i));
            if (entry->object_type == MDB_TABLE && mdb_is_user_table(entry)) {
                catalog.tables.push_back(ReadTableDefinition(entry));
            } else if (entry->object_type == MDB_TABLE && SameName(entry->object_name, "MSysRelationships")) {
                relationships = entry;
            } else if (!IsStructuralEntry(entry->object_type) &&
                       (static_cast<unsigned long>(entry->flags) & kEngineObjectFlag) == 0) {
                catalog.otherObjects.push_back({OtherObjectKind(entry->object_type), entry->object_name});
            }
        }
        if (relationships) catalog.relationships = ReadRelationships(relationships, catalog);
        return catalog;
    }

    RowsRead ReadRows(const Table& table, const std::function<void(const std::vector<Value>&)>& row) {
        auto found = tables_.find(table.name);
        if (found == tables_.end())
            throw Error(ErrorNumber::ItemNotFound, "La tabella " + Quoted(table.name) + " non è nel file.");
        return ReadRows(found->second, table, row);
    }

  private:
    [[noreturn]] void Refuse(const std::string& why) const {
        throw Error(ErrorNumber::FileError, "Il file " + Quoted(path_) + " " + why + ".");
    }
    [[noreturn]] void Damaged(const std::string& why) const { Refuse("è danneggiato: " + why); }

    // What libmdb cannot tell apart from a sound file, or would misread, is refused before it opens it.
    void CheckFileKind() const {
        namespace fs = std::filesystem;
        std::error_code error;
        fs::file_status status = fs::status(path_, error);
        if (!fs::exists(status)) Refuse("non esiste");
        if (fs::is_directory(status))
            throw Error(ErrorNumber::FileError, Quoted(path_) + " è una cartella, non un file Access.");
        std::ifstream probe(path_, std::ios::binary);
        if (!probe) Refuse("non si può leggere");
        std::uintmax_t size = fs::file_size(path_, error);
        if (error) Refuse("non si può leggere");
        if (size == 0) Refuse("è vuoto");
        std::string header = FileHeader(probe);
        if (header.size() <= kVersionOffset) Refuse("non è un database Access (Jet o ACE)");
        bool jet = header.compare(kSignatureOffset, kJetSignature.size(), kJetSignature) == 0;
        bool ace = header.compare(kSignatureOffset, kAceSignature.size(), kAceSignature) == 0;
        if (header[0] != 0 || (!jet && !ace)) Refuse("non è un database Access (Jet o ACE)");
        std::size_t pageSize = header[kVersionOffset] == MDB_VER_JET3 ? kJet3PageSize : kPageSize;
        // A sound file is a whole number of pages, the catalog's page included.
        if (size % pageSize != 0 || size < 3 * pageSize)
            Damaged("la sua lunghezza non è un numero intero di pagine (forse è stato troncato)");
    }

    Table ReadTableDefinition(MdbCatalogEntry* entry) {
        MdbTableDef* definition = mdb_read_table(entry);
        if (!definition)
            Damaged("la definizione della tabella " + Quoted(entry->object_name) + " non si legge");
        tables_[entry->object_name] = definition;
        if (!mdb_read_columns(definition))
            Damaged("la definizione della tabella " + Quoted(entry->object_name) + " non si legge");
        mdb_read_indices(definition);
        Table table;
        table.name = entry->object_name;
        table.rowCount = definition->num_rows;
        table.otherProperties = PropertiesOf(definition->props, nullptr);
        for (unsigned i = 0; i < definition->num_cols; ++i)
            table.columns.push_back(
                ReadColumn(static_cast<MdbColumn*>(g_ptr_array_index(definition->columns, i))));
        for (unsigned i = 0; i < definition->num_idxs; ++i) {
            auto* index = static_cast<MdbIndex*>(g_ptr_array_index(definition->indices, i));
            // Foreign-key indexes belong to relationships, which MSysRelationships describes.
            if (index->index_type == 2) continue;
            table.indexes.push_back(ReadIndex(*index, table));
        }
        return table;
    }

    Column ReadColumn(const MdbColumn* stored) const {
        Column column;
        column.name = stored->name;
        column.storedType = stored->col_type;
        column.type = TypeOf(stored->col_type);
        if (column.type == ColumnType::Text) {
            // Jet 4 and ACE count a text's size in bytes of UTF-16.
            column.size = handle_->f->jet_version == MDB_VER_JET3 ? stored->col_size : stored->col_size / 2;
        } else if (column.type == ColumnType::Binary) {
            column.size = stored->col_size;
        }
        if (column.type == ColumnType::Decimal) {
            // libmdb keeps a Decimal's precision in col_scale and its scale in col_prec, and
            // formats its own decimal text so.
            column.precision = stored->col_scale;
            column.scale = stored->col_prec;
        }
        column.autoNumber = stored->is_long_auto != 0;
        column.required = YesProperty(stored, "Required");
        column.allowZeroLength = YesProperty(stored, "AllowZeroLength");
        if (const char* value = mdb_col_get_prop(stored, "DefaultValue")) column.defaultValue = value;
        column.otherProperties = PropertiesOf(stored->props, IsCarriedColumnProperty);
        return column;
    }

    Index ReadIndex(const MdbIndex& stored, const Table& table) const {
        Index index;
        index.name = stored.name;
        index.primary = stored.index_type == 1;
        index.unique = index.primary || (stored.flags & MDB_IDX_UNIQUE) != 0;
        index.ignoreNulls = (stored.flags & MDB_IDX_IGNORENULLS) != 0;
        for (unsigned k = 0; k < stored.num_keys && k < MDB_MAX_IDX_COLS; ++k) {
            int column = stored.key_col_num[k] - 1;
            if (column < 0 || static_cast<std::size_t>(column) >= table.columns.size())
                Damaged("l'indice " + Quoted(index.name) + " della tabella " + Quoted(table.name) +
                        " nomina una colonna che non esiste");
            index.columns.push_back(
                {table.columns[static_cast<std::size_t>(column)].name, stored.key_col_order[k] == MDB_DESC});
        }
        return index;
    }

    std::vector<Relationship> ReadRelationships(MdbCatalogEntry* entry, const Catalog& catalog) {
        Table relationships = ReadTableDefinition(entry);
        auto columnOf = [&](const char* name) {
            for (std::size_t i = 0; i < relationships.columns.size(); ++i) {
                if (SameName(relationships.columns[i].name, name)) return i;
            }
            Damaged(std::string("la tabella MSysRelationships non ha la colonna ") + name);
        };
        const std::size_t name = columnOf("szRelationship"), attributes = columnOf("grbit"),
                          position = columnOf("icolumn"), table = columnOf("szObject"),
                          column = columnOf("szColumn"), related = columnOf("szReferencedObject"),
                          relatedColumn = columnOf("szReferencedColumn");
        struct Part {
            long position;
            std::string column;
            std::string relatedColumn;
        };
        std::map<std::string, std::pair<Relationship, std::vector<Part>>> byName;
        std::vector<std::string> order;
        auto text = [](const Value& value) {
            const auto* held = std::get_if<std::string>(&value);
            return held ? *held : std::string();
        };
        auto number = [](const Value& value) {
            const auto* held = std::get_if<std::int64_t>(&value);
            return held ? *held : 0;
        };
        ReadRows(tables_[entry->object_name], relationships, [&](const std::vector<Value>& row) {
            auto [found, added] = byName.try_emplace(text(row[name]));
            Relationship& relationship = found->second.first;
            if (added) {
                order.push_back(found->first);
                long flags = static_cast<long>(number(row[attributes]));
                relationship.name = found->first;
                relationship.table = text(row[table]);
                relationship.relatedTable = text(row[related]);
                relationship.enforced = (flags & kRelationNotEnforced) == 0;
                relationship.cascadeUpdates = (flags & kRelationCascadeUpdates) != 0;
                relationship.cascadeDeletes = (flags & kRelationCascadeDeletes) != 0;
            }
            found->second.second.push_back(
                {static_cast<long>(number(row[position])), text(row[column]), text(row[relatedColumn])});
        });
        std::vector<Relationship> result;
        for (const std::string& key : order) {
            auto& [relationship, parts] = byName[key];
            // The engine's own relationships join system tables, which are not imported.
            if (!catalog.FindTable(relationship.table) && !catalog.FindTable(relationship.relatedTable))
                continue;
            std::sort(parts.begin(), parts.end(),
                      [](const Part& a, const Part& b) { return a.position < b.position; });
            for (const Part& part : parts) {
                relationship.columns.push_back(part.column);
                relationship.relatedColumns.push_back(part.relatedColumn);
            }
            result.push_back(relationship);
        }
        return result;
    }

    RowsRead ReadRows(MdbTableDef* definition, const Table& table,
                      const std::function<void(const std::vector<Value>&)>& row) {
        RowsRead read;
        read.replacedTexts.assign(table.columns.size(), 0);
        std::vector<MdbField> fields(std::max(1u, definition->num_cols));
        std::vector<Value> values(table.columns.size());
        mdb_rewind_table(definition);
        const unsigned char* page = handle_->pg_buf;
        while (definition->num_cols > 0 && mdb_read_next_dpg(definition)) {
            int rows = mdb_get_int16(handle_->pg_buf, handle_->fmt->row_count_offset);
            for (int r = 0; r < rows; ++r) {
                int start = 0;
                size_t size = 0;
                if (mdb_find_row(handle_.get(), r, &start, &size) != 0 || size == 0 ||
                    (start & kMovedRowFlag) != 0)
                    continue;
                start &= kRowOffsetMask;
                int count = mdb_crack_row(definition, start, size, fields.data());
                if (count < 0) Damaged("una riga della tabella " + Quoted(table.name) + " non si legge");
                for (std::size_t i = 0; i < definition->num_cols; ++i) {
                    const MdbField& field = fields[i];
                    auto column = static_cast<std::size_t>(field.colnum);
                    if (column >= values.size())
                        Damaged("una riga della tabella " + Quoted(table.name) + " non si legge");
                    values[column] = ReadValue(table, column, field, page, read);
                }
                row(values);
                ++read.rows;
            }
        }
        if (read.rows != table.rowCount) {
            Damaged("la tabella " + Quoted(table.name) + " conta " + std::to_string(table.rowCount) +
                    " righe, ma se ne leggono " + std::to_string(read.rows) +
                    " (ripararlo con Access, «Compatta e ripristina database», prima di importarlo)");
        }
        return read;
    }

    Value ReadValue(const Table& table, std::size_t index, const MdbField& field, const unsigned char* page,
                    RowsRead& read) const {
        const Column& column = table.columns[index];
        // A Yes/No value is its null bit: set for Yes.
        if (column.type == ColumnType::YesNo) return field.is_null == 0;
        if (field.is_null || column.type == ColumnType::Unsupported) return std::monostate{};
        auto where = [&] {
            return " nella colonna " + Quoted(column.name) + " della tabella " + Quoted(table.name);
        };
        if (field.start < 0 || field.siz < 0 ||
            static_cast<std::size_t>(field.start) + static_cast<std::size_t>(field.siz) >
                static_cast<std::size_t>(handle_->fmt->pg_size))
            Damaged("un valore" + where() + " esce dalla sua pagina");
        const unsigned char* bytes = page + field.start;
        auto size = static_cast<std::size_t>(field.siz);
        std::size_t fixed = FixedSize(column.type);
        if (fixed != 0 && size != fixed) Damaged("un valore" + where() + " non ha la lunghezza del suo tipo");
        std::string_view raw(reinterpret_cast<const char*>(bytes), size);
        switch (column.type) {
            case ColumnType::Byte:
                return static_cast<std::int64_t>(bytes[0]);
            case ColumnType::Integer:
                return static_cast<std::int64_t>(static_cast<std::int16_t>(LittleEndian(bytes, 2)));
            case ColumnType::LongInteger:
                return static_cast<std::int64_t>(static_cast<std::int32_t>(LittleEndian(bytes, 4)));
            case ColumnType::Currency:
                return Currency{static_cast<std::int64_t>(LittleEndian(bytes, 8))};
            case ColumnType::Single: {
                float single = 0;
                std::memcpy(&single, bytes, sizeof single);
                return static_cast<double>(single);
            }
            case ColumnType::Double: {
                double number = 0;
                std::memcpy(&number, bytes, sizeof number);
                return number;
            }
            case ColumnType::DateTime: {
                double stored = 0;
                std::memcpy(&stored, bytes, sizeof stored);
                std::optional<std::string> text = DateTimeText(stored);
                if (!text) Damaged("una data" + where() + " è fuori dall'intervallo di Access");
                return DateTime{*text};
            }
            case ColumnType::ReplicationId:
                return Guid{GuidText(raw)};
            case ColumnType::Decimal:
                return Decimal{DecimalText(raw, column.scale)};
            case ColumnType::Binary:
                return Bytes{std::string(raw)};
            case ColumnType::OleObject:
                return Bytes{LongValue(raw, where)};
            case ColumnType::Text:
                return Text(raw, index, read);
            case ColumnType::Memo:
                return Text(LongValue(raw, where), index, read);
            default:
                return std::monostate{};
        }
    }

    std::string Text(std::string_view stored, std::size_t column, RowsRead& read) const {
        DecodedText text = codePage_ ? codePage_->Decode(stored) : DecodeUnicodeText(stored);
        if (text.replaced) ++read.replacedTexts[column];
        return std::move(text.utf8);
    }

    // The whole of a memo or OLE value: kept in the row, on one page of its own, or in a chain of
    // pages, each starting with the pointer to the next.
    template <class Where>
    std::string LongValue(std::string_view header, const Where& where) const {
        if (header.size() < kLongValueHeader) Damaged("un valore lungo" + where() + " è troncato");
        auto bytes = reinterpret_cast<const unsigned char*>(header.data());
        auto flags = static_cast<std::uint32_t>(LittleEndian(bytes, 4));
        std::size_t length = flags & kLongValueLengthMask;
        auto pointer = static_cast<int>(LittleEndian(bytes + 4, 4));
        std::string value;
        if ((flags & kLongValueInline) != 0) {
            value.assign(header.substr(kLongValueHeader));
        } else if ((flags & kLongValueOnePage) != 0) {
            value = LongValuePart(pointer, where);
        } else if ((flags & ~kLongValueLengthMask) == 0) {
            value.reserve(length);
            while (pointer != 0 && value.size() < length) {
                std::string part = LongValuePart(pointer, where);
                if (part.size() < 4) Damaged("un valore lungo" + where() + " è troncato");
                pointer =
                    static_cast<int>(LittleEndian(reinterpret_cast<const unsigned char*>(part.data()), 4));
                value.append(part, 4);
            }
        } else {
            Damaged("un valore lungo" + where() + " ha un formato sconosciuto");
        }
        if (value.size() != length)
            Damaged("un valore lungo" + where() + " ha " + std::to_string(value.size()) + " byte invece di " +
                    std::to_string(length));
        return value;
    }

    template <class Where>
    std::string LongValuePart(int pointer, const Where& where) const {
        void* page = nullptr;
        int offset = 0;
        size_t size = 0;
        if (mdb_find_pg_row(handle_.get(), pointer, &page, &offset, &size) != 0)
            Damaged("una pagina di un valore lungo" + where() + " non si legge");
        return std::string(static_cast<const char*>(page) + offset, size);
    }

    std::string path_;
    std::unique_ptr<MdbHandle, decltype(&mdb_close)> handle_{nullptr, &mdb_close};
    std::unique_ptr<CodePageDecoder> codePage_;
    std::map<std::string, MdbTableDef*> tables_;
};

Source::Source(const std::string& path) : path_(path), reader_(std::make_unique<Reader>(path)) {
    catalog_ = reader_->ReadCatalog();
}

Source::~Source() = default;

RowsRead Source::ReadRows(const Table& table,
                          const std::function<void(const std::vector<Value>&)>& row) const {
    return reader_->ReadRows(table, row);
}

}  // namespace kp::jet
