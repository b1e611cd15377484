#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tools/kparchive/DifferenceList.h"
#include "tools/kparchive/RowComparison.h"

namespace kp::tools {

struct Verification {
    std::uint64_t tables = 0;  // the backup's tables whose rows were compared
    std::uint64_t rows = 0;    // the rows of those tables
    DifferenceList differences;
};

// Compares an archive with its backup, the archive as it was before the conversion: every table,
// column and key that the backup had must be in the archive as the conversion leaves it, every
// row of the backup must be in the archive with the same values, and nothing else may differ but
// what the conversion changes. Both files come open for reading only, and are held with a read
// lock throughout, so that neither changes meanwhile. The tables are compared by a few threads at
// a time, each reading both files one row at a time. Raises ReadError naming the file that could
// not be read. Tells compared, from whichever thread, each time one more of the tables whose rows
// it compares is done, one call at a time.
using TablesCompared = std::function<void(std::uint64_t done, std::uint64_t tables)>;
Verification VerifyArchive(const std::string& archivePath, const std::shared_ptr<ado::Connection>& archive,
                           const std::string& backupPath, const std::shared_ptr<ado::Connection>& backup,
                           const TablesCompared& compared = {});

}  // namespace kp::tools
