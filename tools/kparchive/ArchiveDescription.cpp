#include "tools/kparchive/ArchiveDescription.h"

#include <algorithm>
#include <sstream>

#include "ado/Catalog.h"
#include "ado/Connection.h"
#include "ado/SqlNames.h"
#include "platform/Error.h"
#include "tools/kparchive/ArchiveSchema.h"

namespace kp::tools {
namespace {

void DescribeTable(std::ostream& out, ado::Connection& connection, TableShape table) {
    auto count = connection.Prepare("SELECT count(*) FROM " + ado::QuoteName(table.name));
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

// In one read transaction: the engine takes its lock, and looks at the files beside the archive,
// once for the whole description instead of once for every look-up of the catalog.
ArchiveDescription DescribeArchive(const std::shared_ptr<ado::Connection>& connection) {
    const ado::Connection::ReadTransaction reading(*connection);
    ado::Catalog catalog;
    catalog.SetActiveConnection(connection);
    std::vector<std::string> names = catalog.Tables().Names();
    std::sort(names.begin(), names.end(), NameOrder);
    std::ostringstream out;
    ArchiveDescription description;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out << "\n";
        // A definition the layer cannot read stops only its own table.
        try {
            DescribeTable(out, *connection, ReadTableShape(catalog, names[i]));
        } catch (const Error& error) {
            if (error.Number() != ErrorNumber::InvalidArgument) throw;
            out << "tabella " << ado::QuoteName(names[i]) << ": non leggibile\n";
            description.unreadable.push_back(error.Description());
        }
    }
    description.text = out.str();
    return description;
}

}  // namespace kp::tools
