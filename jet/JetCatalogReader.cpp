#include "jet/JetCatalogReader.h"

#include "ado/SqlNames.h"
#include "jet/JetProperties.h"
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

class CatalogReader {
  public:
    explicit CatalogReader(File& file) : file_(file) {}

    Catalog Read() {
        MdbHandle* handle = file_.Handle();
        Catalog catalog;
        catalog.format = FormatName(handle->f->jet_version);
        MdbCatalogEntry* relationships = nullptr;
        for (unsigned i = 0; i < handle->num_catalog; ++i) {
            auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(handle->catalog, i));
            if (entry->object_type == MDB_TABLE && mdb_is_user_table(entry)) {
                catalog.tables.push_back(ReadTableDefinition(entry));
            } else if (entry->object_type == MDB_TABLE && SameName(entry->object_name, "MSysRelationships")) {
                relationships = entry;
            } else if (!IsStructuralEntry(entry->object_type) &&
                       (static_cast<unsigned long>(entry->flags) & kEngineObjectFlag) == 0) {
                catalog.otherObjects.push_back({OtherObjectKind(entry->object_type), entry->object_name});
            }
        }
        if (relationships)
            catalog.relationships = GroupRelationships(ReadRelationshipRows(relationships), catalog);
        return catalog;
    }

  private:
    Table ReadTableDefinition(MdbCatalogEntry* entry) {
        MdbTableDef* definition = file_.ReadDefinition(entry);
        mdb_read_indices(definition);
        Table table;
        table.name = entry->object_name;
        table.rowCount = definition->num_rows;
        table.otherProperties = TableProperties(*definition);
        for (unsigned i = 0; i < definition->num_cols; ++i)
            table.columns.push_back(
                ReadColumn(*static_cast<MdbColumn*>(g_ptr_array_index(definition->columns, i))));
        for (unsigned i = 0; i < definition->num_idxs; ++i) {
            auto* index = static_cast<MdbIndex*>(g_ptr_array_index(definition->indices, i));
            // Foreign-key indexes belong to relationships, which MSysRelationships describes.
            if (index->index_type == 2) continue;
            table.indexes.push_back(ReadIndex(*index, table));
        }
        return table;
    }

    Column ReadColumn(const MdbColumn& stored) const {
        Column column;
        column.name = stored.name;
        column.storedType = stored.col_type;
        column.type = TypeOf(stored.col_type);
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

    Index ReadIndex(const MdbIndex& stored, const Table& table) const {
        Index index;
        index.name = stored.name;
        index.primary = stored.index_type == 1;
        index.unique = index.primary || (stored.flags & MDB_IDX_UNIQUE) != 0;
        index.ignoreNulls = (stored.flags & MDB_IDX_IGNORENULLS) != 0;
        for (unsigned k = 0; k < stored.num_keys && k < MDB_MAX_IDX_COLS; ++k) {
            int column = stored.key_col_num[k] - 1;
            if (column < 0 || static_cast<std::size_t>(column) >= table.columns.size())
                file_.Damaged("l'indice " + Quoted(index.name) + " della tabella " + Quoted(table.name) +
                              " nomina una colonna che non esiste");
            index.columns.push_back(
                {table.columns[static_cast<std::size_t>(column)].name, stored.key_col_order[k] == MDB_DESC});
        }
        return index;
    }

    std::vector<RelationshipRow> ReadRelationshipRows(MdbCatalogEntry* entry) {
        Table relationships = ReadTableDefinition(entry);
        auto columnOf = [&](const char* name) {
            for (std::size_t i = 0; i < relationships.columns.size(); ++i) {
                if (SameName(relationships.columns[i].name, name)) return i;
            }
            file_.Damaged(std::string("la tabella MSysRelationships non ha la colonna ") + name);
        };
        const std::size_t name = columnOf("szRelationship"), attributes = columnOf("grbit"),
                          position = columnOf("icolumn"), table = columnOf("szObject"),
                          column = columnOf("szColumn"), related = columnOf("szReferencedObject"),
                          relatedColumn = columnOf("szReferencedColumn");
        auto text = [](const Value& value) {
            const auto* held = std::get_if<std::string>(&value);
            return held ? *held : std::string();
        };
        auto number = [](const Value& value) {
            const auto* held = std::get_if<std::int64_t>(&value);
            return held ? static_cast<long>(*held) : 0L;
        };
        std::vector<RelationshipRow> rows;
        WalkRows(file_, file_.Definition(entry->object_name), relationships,
                 [&](const std::vector<Value>& row) {
                     rows.push_back({text(row[name]), number(row[attributes]), number(row[position]),
                                     text(row[table]), text(row[column]), text(row[related]),
                                     text(row[relatedColumn])});
                 });
        return rows;
    }

    File& file_;
};

}  // namespace

Catalog ReadCatalog(File& file) {
    return CatalogReader(file).Read();
}

}  // namespace kp::jet
