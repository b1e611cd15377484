/*
 * Checks how rows that each hold one column pair are gathered into whole relationships, and which
 * of them are dropped for a given catalog. Results are turned into one line of text each, so a
 * single comparison covers names, column order and flags.
 */
#include "jet/JetRelationships.h"

#include <gtest/gtest.h>

namespace kp::jet {
namespace {

// The tables have a name and nothing else, which is all these tests need to tell known tables from
// unknown ones.
Catalog CatalogOf(std::initializer_list<const char*> tables) {
    Catalog catalog;
    for (const char* table : tables) catalog.tables.push_back({table, {}, {}, 0, {}});
    return catalog;
}

// A comma follows every column, the last one too. An enforced relationship without cascades gets
// no suffix.
std::string Describe(const Relationship& r) {
    std::string text = r.name + ": " + r.table + "(";
    for (const std::string& column : r.columns) text += column + ",";
    text += ") -> " + r.relatedTable + "(";
    for (const std::string& column : r.relatedColumns) text += column + ",";
    return text + ")" + (r.enforced ? "" : " not enforced") + (r.cascadeUpdates ? " cascade updates" : "") +
           (r.cascadeDeletes ? " cascade deletes" : "");
}

std::vector<std::string> Grouped(const std::vector<RelationshipRow>& rows, const Catalog& catalog) {
    std::vector<std::string> described;
    for (const Relationship& relationship : GroupRelationships(rows, catalog))
        described.push_back(Describe(relationship));
    return described;
}

TEST(GroupRelationshipsTest, JoinsEachRelationshipsRowsInTheirPlacesOrder) {
    // The third field is the column's place: OrderLines arrives with place 1 before place 0 and
    // still comes out as Order, Line. Relationships keep the order in which they first appear. The
    // flags show as 0x1000 for cascading deletes, 0x100 for cascading updates and 0x2 for not
    // enforced.
    const std::vector<RelationshipRow> rows = {
        {"OrderLines", 0x1000, 1, "Lines", "Line", "Orders", "Line"},
        {"Customer", 0x100, 0, "Orders", "Customer", "Customers", "Id"},
        {"OrderLines", 0x1000, 0, "Lines", "Order", "Orders", "Number"},
        {"Loose", 0x2, 0, "Lines", "Product", "Products", "Id"},
    };
    EXPECT_EQ(
        Grouped(rows, CatalogOf({"Lines", "Orders", "Customers", "Products"})),
        (std::vector<std::string>{"OrderLines: Lines(Order,Line,) -> Orders(Number,Line,) cascade deletes",
                                  "Customer: Orders(Customer,) -> Customers(Id,) cascade updates",
                                  "Loose: Lines(Product,) -> Products(Id,) not enforced"}));
}

TEST(GroupRelationshipsTest, LeavesOutThoseBetweenTablesOfNoneOfTheCatalog) {
    // One known table is enough to keep a relationship: HalfKnown stays because of Orders, though
    // Gone is not in the catalog.
    const std::vector<RelationshipRow> rows = {
        {"MSysAccessStorage", 0, 0, "MSysAccessStorage", "ParentId", "MSysAccessStorage", "Id"},
        {"HalfKnown", 0, 0, "Orders", "Customer", "Gone", "Id"},
    };
    EXPECT_EQ(Grouped(rows, CatalogOf({"Orders"})),
              (std::vector<std::string>{"HalfKnown: Orders(Customer,) -> Gone(Id,)"}));
}

}  // namespace
}  // namespace kp::jet
