#pragma once

#include "jet/JetCatalog.h"
#include "jet/JetFile.h"

namespace kp::jet {

// What the file's catalog holds: each user table's definition (columns, their rules and
// properties, indexes), the relationships between them, and the objects that hold no table data.
Catalog ReadCatalog(File& file);

}  // namespace kp::jet
