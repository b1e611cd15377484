#pragma once

#include <functional>
#include <vector>

#include "jet/JetCatalog.h"
#include "jet/JetFile.h"
#include "jet/JetSource.h"

namespace kp::jet {

// Walks the data pages of a table's definition and calls row once for each row, with one value
// per column of the table, each decoded from its stored bytes; long values are followed to their
// pages. Raises through the file when a row or a value cannot be read, or when fewer or more rows
// are read than the definition counts.
RowsRead WalkRows(const File& file, MdbTableDef* definition, const Table& table,
                  const std::function<void(const std::vector<Value>&)>& row);

}  // namespace kp::jet
