#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/kparchive/ArchiveSchema.h"

namespace kp::ado {
class Connection;
}

namespace kp::tools {

// What sqlite_schema holds, as one read of it gives it: every table of the archive, its own
// KP_SYS_ tables among them, the engine's sqlite_ ones not, by its name and definition; and every
// index, trigger, view and virtual table.
struct StoredDefinitions {
    std::vector<std::pair<std::string, std::string>> tables;  // name and definition
    std::vector<StoredObject> objects;
};

StoredDefinitions ReadStoredDefinitions(ado::Connection& connection);

// Each table as the catalog would report it, with what its definition says besides, each
// definition parsed once. Needs no connection, so that it may run beside other reads of the file.
// Raises ErrorNumber::InvalidArgument naming a table whose definition the layer cannot read.
ArchiveSchema ParseStoredDefinitions(StoredDefinitions definitions);

}  // namespace kp::tools
