/*
 * Builds a Catalog from an open Jet or ACE file by way of libmdb. Read first has ReadObjects
 * rebuild libmdb's catalog from MSysObjects, then sorts the entries into user tables, other
 * objects and MSysRelationships, whose rows it reads last. A user table's definition is read both
 * by libmdb and by ReadStoredDefinition; the two must agree before columns and indexes are joined
 * by column number. The reader keeps no state but its reference to the File, whose libmdb handle
 * the steps share. Content that fails a check goes to File::Damaged instead of giving a partial
 * catalog.
 */
#include "jet/JetCatalogReader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "ado/SqlNames.h"
#include "jet/JetDefinitionBytes.h"
#include "jet/JetProperties.h"
#include "jet/JetPropertyBlocks.h"
#include "jet/JetRelationships.h"
#include "jet/JetRows.h"
#include "platform/Quoted.h"

namespace kp::jet {
namespace {

using ado::SameName;

// Catalog flags of the engine's own objects.
constexpr unsigned long kEngineObjectFlag = 0x80000000;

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
        // A version with no case of its own also gets this name, so a new constant in libmdb needs
        // a case above to be told apart.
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
        // An unknown type does not stop the import: the column stays in the table as Unsupported,
        // and ReadColumn keeps its number in storedType.
        default:
            return ColumnType::Unsupported;
    }
}

// The type of a calculated column's result, by DAO's type numbers.
ColumnType ResultTypeOf(int dao) {
    // These numbers come from a property's text, not from the column's definition, so TypeOf
    // cannot serve here. Binary, OleObject and Decimal are never results of this mapping.
    switch (dao) {
        case 1:
            return ColumnType::YesNo;
        case 2:
            return ColumnType::Byte;
        case 3:
            return ColumnType::Integer;
        case 4:
            return ColumnType::LongInteger;
        case 5:
            return ColumnType::Currency;
        case 6:
            return ColumnType::Single;
        case 7:
            return ColumnType::Double;
        case 8:
            return ColumnType::DateTime;
        case 10:
            return ColumnType::Text;
        case 12:
            return ColumnType::Memo;
        case 15:
            return ColumnType::ReplicationId;
        default:
            return ColumnType::Unsupported;
    }
}

// The type is the one already cut to its low seven bits, so an ODBC-linked table would come out as
// a report here; Read names those before it calls this. An unlisted type keeps its number in the
// report.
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
    // Read asks this after it has taken the user tables and MSysRelationships, so an MDB_TABLE
    // that gets here is one of the engine's own tables.
    return type == MDB_SYSTEM_TABLE || type == MDB_RELATIONSHIP || type == MDB_TABLE;
}

// An index's type in the table's definition.
constexpr int kPrimaryKeyIndex = 1;
constexpr int kForeignKeyIndex = 2;

// The catalog's type of an ODBC-linked table; libmdb keeps only the low bits, which a report shares.
constexpr int kOdbcLinkedTableType = 4;

// A value that holds no text, a null among them, gives an empty string; Number likewise gives 0.
// Callers therefore cannot tell a missing value from an empty one.
std::string Text(const Value& value) {
    const auto* held = std::get_if<std::string>(&value);
    return held ? *held : std::string();
}

long Number(const Value& value) {
    const auto* held = std::get_if<std::int64_t>(&value);
    return held ? static_cast<long>(*held) : 0L;
}

class CatalogReader {
  public:
    explicit CatalogReader(File& file) : file_(file) {}

    Catalog Read() {
        MdbHandle* handle = file_.Handle();
        Catalog catalog;
        catalog.format = FormatName(handle->f->jet_version);
        // This must come before the loop: it replaces the catalog that the loop walks, and
        // types[i] belongs to entry i of the new one.
        std::vector<int> types = ReadObjects();
        MdbCatalogEntry* relationships = nullptr;
        for (unsigned i = 0; i < handle->num_catalog; ++i) {
            auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(handle->catalog, i));
            // The full stored type is tested, and before the other cases, because object_type
            // would be 4 for a report as well.
            if (types[i] == kOdbcLinkedTableType) {
                catalog.otherObjects.push_back({"tabella collegata (ODBC)", entry->object_name, {}});
            } else if (entry->object_type == MDB_TABLE && mdb_is_user_table(entry)) {
                catalog.tables.push_back(ReadTableDefinition(entry));
            } else if (entry->object_type == MDB_TABLE && SameName(entry->object_name, "MSysRelationships")) {
                // Only remembered here, since its row may come before those of the user tables.
                relationships = entry;
            } else if (!IsStructuralEntry(entry->object_type) &&
                       (static_cast<unsigned long>(entry->flags) & kEngineObjectFlag) == 0) {
                OtherObject object{OtherObjectKind(entry->object_type), entry->object_name, {}};
                if (entry->object_type == MDB_DATABASE_PROPERTY) {
                    object.properties = DatabaseDocumentProperties(entry->props);
                    // A document of the database's own that holds nothing of a user's loses nothing.
                    if (object.properties.empty()) continue;
                }
                catalog.otherObjects.push_back(std::move(object));
            }
        }
        // GroupRelationships is given the catalog, so the tables must all be in it by now. A file
        // without MSysRelationships simply has no relationships.
        if (relationships)
            catalog.relationships = GroupRelationships(ReadRelationshipRows(relationships), catalog);
        return catalog;
    }

  private:
    // The catalog's entries, one per row of MSysObjects, each with its properties, in libmdb's
    // catalog, as mdb_read_catalog would make them; but a row, a long value or a block of
    // properties that does not read whole makes the file damaged, where libmdb stops in silence.
    // Returns each entry's type as the file keeps it.
    std::vector<int> ReadObjects() {
        MdbHandle* handle = file_.Handle();
        MdbTableDef* definition = file_.ReadDefinition(file_.ObjectsEntry());
        // MSysObjects is described from libmdb's definition alone. The positions found next index
        // the rows that WalkRows delivers for this same Table.
        const Table objects = TableOf(*definition, "MSysObjects");
        const std::size_t id = ColumnOf(objects, "Id"), name = ColumnOf(objects, "Name"),
                          type = ColumnOf(objects, "Type"), flags = ColumnOf(objects, "Flags"),
                          properties = ColumnOf(objects, "LvProp");
        // The old entries are freed and an empty array put in their place, with the count reset to
        // match; the callback then raises both together.
        mdb_free_catalog(handle);
        handle->catalog = g_ptr_array_new();
        handle->num_catalog = 0;
        std::vector<int> types;
        WalkRows(file_, definition, objects, [&](const std::vector<Value>& row) {
            // In libmdb's catalog first, so that closing the file frees it whatever follows.
            auto* entry = static_cast<MdbCatalogEntry*>(g_malloc0(sizeof(MdbCatalogEntry)));
            g_ptr_array_add(handle->catalog, entry);
            ++handle->num_catalog;
            const std::string objectName = Text(row[name]);
            // The whole name is checked before it is copied into a C string, so a NUL inside it is
            // reported instead of cutting the name short.
            CheckName(objectName, "un oggetto del catalogo");
            entry->mdb = handle;
            std::snprintf(entry->object_name, sizeof entry->object_name, "%s", objectName.c_str());
            const auto storedType = static_cast<int>(Number(row[type]));
            // Only the low seven bits are kept, as libmdb's constants expect. A report is stored
            // as -32764, which is 0xFFFF8004, and gives 4; a form is stored as -32768 and gives 0.
            entry->object_type = storedType & 0x7F;
            // The low 24 bits of the Id are the page on which the table's definition starts.
            entry->table_pg = static_cast<unsigned long>(Number(row[id])) & 0x00FFFFFF;
            // With bit 31 set this int is negative; Read widens it to unsigned long, which keeps
            // that bit for the test against kEngineObjectFlag.
            entry->flags = static_cast<int>(Number(row[flags]));
            // Pushed before the early return below, so that an entry without properties still has
            // its type at its own index.
            types.push_back(storedType);
            const auto* stored = std::get_if<Bytes>(&row[properties]);
            // The entry was allocated zeroed, so props stays null for an object without
            // properties.
            if (!stored || stored->bytes.empty()) return;
            if (std::optional<std::string> fault = PropertyBlocksFault(stored->bytes))
                file_.Damaged("le proprietà di " + Quoted(objectName) + " non si leggono: " + *fault);
            // A copy, because libmdb takes a pointer to bytes it may write, while the row is
            // const.
            std::string blocks = stored->bytes;
            entry->props =
                file_.Quietly([&] { return mdb_kkd_to_props(handle, blocks.data(), blocks.size()); });
            if (!entry->props) file_.Damaged("le proprietà di " + Quoted(objectName) + " non si leggono");
        });
        return types;
    }

    // Access allows no control character in the name of an object or a column.
    void CheckName(const std::string& name, const std::string& what) const {
        // The loop covers the string's full length, an embedded NUL included. Without the cast,
        // the bytes of accented UTF-8 letters would be negative where char is signed and would
        // pass for control characters.
        for (char c : name) {
            if (static_cast<unsigned char>(c) < 0x20)
                file_.Damaged("il nome di " + what + " contiene un carattere di controllo");
        }
    }

    // The table as its definition describes it: its columns with their rules, its row count.
    Table TableOf(const MdbTableDef& definition, const std::string& name) const {
        Table table;
        table.name = name;
        table.rowCount = definition.num_rows;
        table.otherProperties = TableProperties(definition);
        // The columns keep libmdb's order. ReadTableDefinition relies on it when it uses a
        // position in its list of numbers as a position in this vector.
        for (unsigned i = 0; i < definition.num_cols; ++i)
            table.columns.push_back(
                ReadColumn(*static_cast<MdbColumn*>(g_ptr_array_index(definition.columns, i))));
        return table;
    }

    // Gives a position in table.columns, by the name comparison the ADO layer uses. A missing
    // column makes the file damaged, so callers need not check the result.
    std::size_t ColumnOf(const Table& table, const char* name) const {
        for (std::size_t i = 0; i < table.columns.size(); ++i) {
            if (SameName(table.columns[i].name, name)) return i;
        }
        file_.Damaged("la tabella " + table.name + " non ha la colonna " + name);
    }

    Table ReadTableDefinition(MdbCatalogEntry* entry) {
        MdbTableDef* definition = file_.ReadDefinition(entry);
        const std::string what = "la definizione della tabella " + Quoted(entry->object_name);
        // The stored definition is read beside libmdb's because the whole column names, the
        // calculated mark and the indexes are taken from it.
        std::variant<StoredDefinition, std::string> read = ReadStoredDefinition(
            file_.DefinitionBytes(*entry), file_.Handle()->f->jet_version == MDB_VER_JET3);
        if (const auto* fault = std::get_if<std::string>(&read))
            file_.Damaged(what + " non si legge: " + *fault);
        const StoredDefinition& stored = std::get<StoredDefinition>(read);
        // Equal counts come first; the loop below then requires that each stored column number is
        // one libmdb has read too.
        if (stored.columns.size() != definition->num_cols)
            file_.Damaged(what + " non si legge: libmdb vi legge un altro numero di colonne");
        Table table = TableOf(*definition, entry->object_name);
        // The columns' numbers, in libmdb's order of the columns, which is the table's.
        std::vector<int> numbers;
        // Numbers may have gaps, so they are not positions. With numbers 0, 2 and 3, the column
        // numbered 2 is at position 1.
        for (unsigned i = 0; i < definition->num_cols; ++i)
            numbers.push_back(static_cast<MdbColumn*>(g_ptr_array_index(definition->columns, i))->col_num);
        for (const StoredColumn& column : stored.columns) {
            auto found = std::find(numbers.begin(), numbers.end(), column.number);
            if (found == numbers.end()) file_.Damaged(what + " non si legge: libmdb vi legge altre colonne");
            Column& ours = table.columns[static_cast<std::size_t>(found - numbers.begin())];
            // libmdb's name ends at a NUL; the stored one is whole.
            ours.name = NameText(column.name);
            CheckName(ours.name, "una colonna");
            if (column.calculated) MakeCalculated(ours);
        }
        // The indexes come after the columns because IndexOf copies column names out of the table,
        // and these have just been replaced by the whole ones.
        for (const StoredIndex& index : stored.indexes) {
            // Foreign-key indexes belong to relationships, which MSysRelationships describes.
            if (index.type == kForeignKeyIndex) continue;
            table.indexes.push_back(IndexOf(index, table, numbers));
        }
        return table;
    }

    // A calculated column is read as a plain column of its result's type, which its ResultType
    // property gives by DAO's numbers; a type the reader does not read leaves it unsupported.
    static void MakeCalculated(Column& column) {
        column.calculated = true;
        // Reset first, so that a column without a ResultType property does not keep the type it is
        // stored under. Text that is no number gives 0 from atoi, which is Unsupported too.
        column.type = ColumnType::Unsupported;
        for (const Property& property : column.otherProperties) {
            if (property.name == "ResultType") column.type = ResultTypeOf(std::atoi(property.value.c_str()));
        }
        // A size counts characters for a Text result; one read under another stored type, such as
        // a Binary's bytes, would mean nothing here.
        if (column.type != ColumnType::Text) column.size = 0;
    }

    std::string NameText(const std::string& stored) const {
        // With a code page the stored bytes are decoded by it; without one they are taken as
        // Unicode text. Either way the name comes out in UTF-8.
        const CodePageDecoder* codePage = file_.CodePage();
        return codePage ? codePage->Decode(stored).utf8 : DecodeUnicodeText(stored).utf8;
    }

    Index IndexOf(const StoredIndex& stored, const Table& table, const std::vector<int>& numbers) const {
        Index index;
        index.name = NameText(stored.name);
        index.primary = stored.type == kPrimaryKeyIndex;
        // A primary key is unique even when its stored flag does not say so.
        index.unique = index.primary || stored.unique;
        index.ignoreNulls = stored.ignoreNulls;
        for (const StoredIndexColumn& column : stored.columns) {
            // The index names its columns by number, which is turned into a position and then a
            // name: with numbers 0, 2 and 3, column 3 is the table's third. The stored order is
            // kept, since it is the order of the key.
            auto found = std::find(numbers.begin(), numbers.end(), column.column);
            if (found == numbers.end())
                file_.Damaged("l'indice " + Quoted(index.name) + " della tabella " + Quoted(table.name) +
                              " nomina una colonna che non esiste");
            index.columns.push_back(
                {table.columns[static_cast<std::size_t>(found - numbers.begin())].name, column.descending});
        }
        return index;
    }

    Column ReadColumn(const MdbColumn& stored) const {
        Column column;
        column.name = stored.name;
        column.storedType = stored.col_type;
        column.type = TypeOf(stored.col_type);
        // A Jet 4 text of 100 bytes has size 50, while in Jet 3 size 100 stays 100. Types other
        // than Text and Binary keep size 0.
        if (column.type == ColumnType::Text) {
            // Jet 4 and ACE count a text's size in bytes of UTF-16.
            column.size =
                file_.Handle()->f->jet_version == MDB_VER_JET3 ? stored.col_size : stored.col_size / 2;
        } else if (column.type == ColumnType::Binary) {
            column.size = stored.col_size;
        }
        if (column.type == ColumnType::Decimal) {
            // libmdb keeps a Decimal's precision in col_scale and its scale in col_prec, and
            // formats its own decimal text so.
            column.precision = stored.col_scale;
            column.scale = stored.col_prec;
        }
        column.autoNumber = stored.is_long_auto != 0;
        ReadColumnProperties(stored, column);
        return column;
    }

    std::vector<RelationshipRow> ReadRelationshipRows(MdbCatalogEntry* entry) {
        // Read like a user table, so a definition that does not read whole makes the file damaged
        // here too.
        Table relationships = ReadTableDefinition(entry);
        const std::size_t name = ColumnOf(relationships, "szRelationship"),
                          attributes = ColumnOf(relationships, "grbit"),
                          position = ColumnOf(relationships, "icolumn"),
                          table = ColumnOf(relationships, "szObject"),
                          column = ColumnOf(relationships, "szColumn"),
                          related = ColumnOf(relationships, "szReferencedObject"),
                          relatedColumn = ColumnOf(relationships, "szReferencedColumn");
        std::vector<RelationshipRow> rows;
        WalkRows(file_, file_.Definition(entry->object_name), relationships,
                 [&](const std::vector<Value>& row) {
                     // Each row is one pair of columns with its place in the relationship; a
                     // relationship over two columns takes two rows, which GroupRelationships
                     // joins. The values must follow the order of RelationshipRow's fields.
                     rows.push_back({Text(row[name]), Number(row[attributes]), Number(row[position]),
                                     Text(row[table]), Text(row[column]), Text(row[related]),
                                     Text(row[relatedColumn])});
                 });
        return rows;
    }

    File& file_;
};

}  // namespace

// Besides returning the Catalog, this leaves the file's libmdb catalog rebuilt, with entries that
// the handle owns. Pointers to entries taken from that catalog earlier are no longer valid.
Catalog ReadCatalog(File& file) {
    return CatalogReader(file).Read();
}

}  // namespace kp::jet
