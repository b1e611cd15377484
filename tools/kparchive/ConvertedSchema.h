#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/Variant.h"
#include "tools/kparchive/ArchiveSchema.h"

namespace kp::tools {

// What the conversion to schema 02.00.00 makes of an archive, when every one of its statements
// succeeds: the schema the catalog reports afterwards and the rows it adds.

// The archive tables are the tables that ARCHIVE_INFO lists; a name without a table is skipped.
ArchiveSchema ConvertedSchema(ArchiveSchema schema, const std::vector<std::string>& archiveTables);

// One row of the script-event catalogue: its table and the value the insert writes in each of
// its columns.
struct AddedRow {
    std::string table;
    std::vector<std::pair<std::string, Variant>> values;
};

// In the order in which the conversion inserts them.
const std::vector<AddedRow>& CatalogueRows();

}  // namespace kp::tools
