#pragma once

#include <vector>

#include "jet/JetCatalog.h"
#include "jet/JetFile.h"

namespace kp::jet {

// The properties libmdb read from a table's definition that the archive has no place for, by name.
std::vector<Property> TableProperties(const MdbTableDef& definition);

// Sets the column's rules that the archive carries (Required, AllowZeroLength, DefaultValue) from
// its properties, and keeps the others, by name.
void ReadColumnProperties(const MdbColumn& stored, Column& column);

}  // namespace kp::jet
