/*
 * Ties an open file to its catalog and gives lookups by name over it. Source opens the File, reads
 * the catalog once, and later passes a table's definition to WalkRows for each reading of rows.
 * Names are compared with ado::SameName.
 */
#include "jet/JetSource.h"

#include "ado/SqlNames.h"
#include "jet/JetCatalogReader.h"
#include "jet/JetFile.h"
#include "jet/JetRows.h"
#include "platform/Error.h"
#include "platform/Quoted.h"

namespace kp::jet {

// The pointer leads into columns, so it lasts only while that vector is unchanged; null means no
// such column.
const Column* Table::FindColumn(const std::string& column) const {
    for (const Column& candidate : columns) {
        if (ado::SameName(candidate.name, column)) return &candidate;
    }
    return nullptr;
}

const Table* Catalog::FindTable(const std::string& table) const {
    for (const Table& candidate : tables) {
        if (ado::SameName(candidate.name, table)) return &candidate;
    }
    return nullptr;
}

// Two properties give the form name (first, second), each part quoted; with none there are no
// brackets.
std::string OtherObject::Named() const {
    std::string named = Quoted(name);
    for (std::size_t i = 0; i < properties.size(); ++i)
        named += (i == 0 ? " (" : ", ") + Quoted(properties[i]) + (i + 1 == properties.size() ? ")" : "");
    return named;
}

Source::Source(const std::string& path) : path_(path), file_(std::make_unique<File>(path)) {
    catalog_ = ReadCatalog(*file_);
}

// Defined here, where File is a complete type, because std::unique_ptr needs that to delete it.
Source::~Source() = default;

RowsRead Source::ReadRows(const Table& table,
                          const std::function<void(const std::vector<Value>&)>& row) const {
    MdbTableDef* definition = file_->Definition(table.name);
    if (!definition)
        throw Error(ErrorNumber::ItemNotFound, "La tabella " + Quoted(table.name) + " non è nel file.");
    return WalkRows(*file_, definition, table, row);
}

}  // namespace kp::jet
