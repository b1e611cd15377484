/*
 * Writes an archive's structure as text: the schema is read once, its tables are sorted, and each
 * is then written with a row count queried through the same connection. Sorting tables and keys
 * makes the text independent of the order in which they were created.
 */
#include "tools/kparchive/ArchiveDescription.h"

#include <algorithm>
#include <sstream>

#include "ado/Connection.h"
#include "ado/SqlNames.h"
#include "tools/kparchive/ArchiveSchema.h"

namespace kp::tools {
namespace {

// Takes the table by value because it sorts the keys in place; the caller moves it in, so nothing
// is copied.
void DescribeTable(std::ostream& out, ado::Connection& connection, TableShape table) {
    auto count = connection.Prepare("SELECT count(*) FROM " + ado::QuoteName(table.name));
    // An aggregate without GROUP BY yields exactly one row, so the result of Step needs no test.
    count->Step();
    out << "tabella " << ado::QuoteName(table.name) << ": righe " << count->ColumnInteger(0) << "\n";
    for (const ColumnShape& column : table.columns)
        out << "  colonna " << ado::QuoteName(column.name) << ": " << ColumnText(column) << "\n";
    std::sort(table.keys.begin(), table.keys.end(),
              [](const KeyShape& a, const KeyShape& b) { return NameOrder(a.name, b.name); });
    for (const KeyShape& key : table.keys)
        out << "  chiave " << ado::QuoteName(key.name) << ": " << KeyText(key) << "\n";
}

}  // namespace

std::string DescribeArchive(const std::shared_ptr<ado::Connection>& connection) {
    ArchiveSchema schema = ReadArchiveSchema(connection);
    std::sort(schema.tables.begin(), schema.tables.end(),
              [](const TableShape& a, const TableShape& b) { return NameOrder(a.name, b.name); });
    std::ostringstream out;
    for (std::size_t i = 0; i < schema.tables.size(); ++i) {
        // Goes before each table except the first, so the text does not end in an empty line; with
        // no tables the result is empty.
        if (i > 0) out << "\n";
        DescribeTable(out, *connection, std::move(schema.tables[i]));
    }
    return out.str();
}

}  // namespace kp::tools
