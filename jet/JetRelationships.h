#pragma once

#include <string>
#include <vector>

#include "jet/JetCatalog.h"

namespace kp::jet {

// One row of MSysRelationships: one column pair of a relationship, at its place in the key.
struct RelationshipRow {
    std::string name;
    long attributes = 0;  // grbit
    long position = 0;    // icolumn
    std::string table;
    std::string column;
    std::string relatedTable;
    std::string relatedColumn;
};

// The relationships the rows describe, in the order their first rows come, each with its column
// pairs in their places' order. Relationships between tables that are none of the catalog's (the
// engine's own, between system tables) are left out.
std::vector<Relationship> GroupRelationships(const std::vector<RelationshipRow>& rows,
                                             const Catalog& catalog);

}  // namespace kp::jet
