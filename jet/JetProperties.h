#pragma once

#include <vector>

#include "jet/JetCatalog.h"
#include "jet/JetFile.h"

namespace kp::jet {

// The properties libmdb read from a table's definition that the archive has no place for, by name.
std::vector<Property> TableProperties(const MdbTableDef& definition);

// The properties of a document of the database's own (SummaryInfo, UserDefined, AccessLayout), from
// its blocks, that hold something that a user of the database gave, by name: those whose value is
// more than blanks, but for the replication settings that Access writes into every database
// (KeepLocal, ReplicateProject).
std::vector<std::string> DatabaseDocumentProperties(const GPtrArray* blocks);

// Sets the column's rules that the archive carries (Required, AllowZeroLength, DefaultValue) from
// its properties, and keeps the others, by name.
void ReadColumnProperties(const MdbColumn& stored, Column& column);

}  // namespace kp::jet
