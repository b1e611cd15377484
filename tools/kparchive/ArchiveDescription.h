#pragma once

#include <memory>
#include <string>

namespace kp::ado {
class Connection;
}

namespace kp::tools {

// What the catalog sees of an archive, one line per table, column and key, tables and keys in
// name order, columns in the table's own order; the text that kparchive describe prints.
std::string DescribeArchive(const std::shared_ptr<ado::Connection>& connection);

}  // namespace kp::tools
