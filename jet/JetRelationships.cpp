/*
 * Folds the flat rows, one per column pair, into one Relationship per name. A first pass gathers
 * the rows of each name in a map and notes in which order new names appear. A second pass follows
 * that order, because the map alone would give the relationships sorted by name; it drops those
 * with no table in the catalog and copies out the sorted column pairs of the rest.
 */
#include "jet/JetRelationships.h"

#include <algorithm>
#include <map>

namespace kp::jet {
namespace {

// Relationship attributes, as MSysRelationships keeps them.
constexpr long kRelationNotEnforced = 0x2;
constexpr long kRelationCascadeUpdates = 0x100;
constexpr long kRelationCascadeDeletes = 0x1000;

}  // namespace

std::vector<Relationship> GroupRelationships(const std::vector<RelationshipRow>& rows,
                                             const Catalog& catalog) {
    // Holds pointers into rows, so rows must stay unchanged until the function returns.
    std::map<std::string, std::pair<Relationship, std::vector<const RelationshipRow*>>> byName;
    std::vector<std::string> order;
    for (const RelationshipRow& row : rows) {
        auto [found, added] = byName.try_emplace(row.name);
        Relationship& relationship = found->second.first;
        // Tables and flags come from the first row of a name; later rows add only their column
        // pair.
        if (added) {
            order.push_back(found->first);
            relationship.name = row.name;
            relationship.table = row.table;
            relationship.relatedTable = row.relatedTable;
            // This bit is inverted: 0x1000 means enforced with cascading deletes, 0x1002 the same
            // but not enforced.
            relationship.enforced = (row.attributes & kRelationNotEnforced) == 0;
            relationship.cascadeUpdates = (row.attributes & kRelationCascadeUpdates) != 0;
            relationship.cascadeDeletes = (row.attributes & kRelationCascadeDeletes) != 0;
        }
        found->second.second.push_back(&row);
    }
    std::vector<Relationship> result;
    for (const std::string& key : order) {
        auto& [relationship, parts] = byName[key];
        // The engine's own relationships join system tables, which are not imported.
        if (!catalog.FindTable(relationship.table) && !catalog.FindTable(relationship.relatedTable)) continue;
        std::stable_sort(parts.begin(), parts.end(), [](const RelationshipRow* a, const RelationshipRow* b) {
            return a->position < b->position;
        });
        for (const RelationshipRow* part : parts) {
            relationship.columns.push_back(part->column);
            relationship.relatedColumns.push_back(part->relatedColumn);
        }
        result.push_back(relationship);
    }
    return result;
}

}  // namespace kp::jet
