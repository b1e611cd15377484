#pragma once

#include "tools/kparchive/ArchiveSchema.h"

namespace kp::ado {
class Connection;
}

namespace kp::tools {

// Every table of the archive, its own KP_SYS_ tables among them, the engine's sqlite_ ones not,
// as the catalog would report it and with what its definition says besides; and every index,
// trigger, view and virtual table by its definition. All of it from one read of sqlite_schema,
// each definition parsed once. Raises ErrorNumber::InvalidArgument naming a table whose
// definition the layer cannot read.
ArchiveSchema ReadStoredSchema(ado::Connection& connection);

}  // namespace kp::tools
