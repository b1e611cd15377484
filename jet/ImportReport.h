#pragma once

#include <map>
#include <string>
#include <vector>

namespace kp::jet {

// What an import carried into the archive, and every thing it could not carry, one by one.
struct ImportReport {
    struct ImportedTable {
        std::string name;
        long rows = 0;
        long columns = 0;
    };

    std::string source;
    std::string format;
    std::string archive;
    std::vector<ImportedTable> tables;
    std::map<std::string, long> columnsByType;  // by the type's Italian name in Access
    long primaryKeys = 0;
    long uniqueKeys = 0;
    long indexes = 0;
    long relationships = 0;
    std::vector<std::string> notCarried;  // one line each: what, and why
    // Properties of tables and columns that the archive has no place for, by name: how many
    // tables and columns had each.
    std::map<std::string, long> propertiesNotCarried;

    // The report as the command prints it, in Italian.
    std::string Text() const;
};

}  // namespace kp::jet
