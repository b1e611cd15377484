#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kp::ado {
class Connection;
}

namespace kp::tools {

struct ArchiveDescription {
    // What the catalog sees of an archive, one line per table, column and key, tables and keys
    // in name order, columns in the table's own order; the text that kparchive describe prints.
    // A table whose definition the catalog cannot read has its one line, which says so.
    std::string text;
    // Why each such table cannot be read, in the same order.
    std::vector<std::string> unreadable;
};

// The archive the connection reads; file is the file it reads, for more connections to it.
ArchiveDescription DescribeArchive(const std::shared_ptr<ado::Connection>& connection,
                                   const std::string& file);

}  // namespace kp::tools
