#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ado/TableInfo.h"

namespace kp::ado {
class Connection;
}

namespace kp::conversion {

// The columns of a table as the catalog reports them, already read from the same state of the
// archive; nothing for a table not read.
using KnownColumns = std::function<std::optional<std::vector<ado::ColumnInfo>>(const std::string& table)>;

// Which of what the conversion to schema 02.00.00 leaves in an archive (ConversionTarget) an
// archive lacks. An archive is converted when it has all of it:
// - every table that ARCHIVE_INFO lists has the date column TS, and its text columns accept the
//   zero-length text where the conversion allows it;
// - SYS_SCRIPT_CODE has the script key and holds its CODEITEM as widened;
// - every other widened column, where the archive has its table, is at least as wide;
// - SYS_SCRIPT_FUNC holds the eight script events of the catalogue and SYS_SCRIPT_PARAM their
//   twenty-five parameters.
// Each text names one thing the archive lacks, in the order in which the conversion makes
// them; none when the archive is converted. Reads only, all of it from one state of the archive.
// The archive tables' columns are taken from known where it has them, instead of reading and
// parsing each table's definition once more.
std::vector<std::string> MissingConversionChanges(const std::shared_ptr<ado::Connection>& connection,
                                                  const KnownColumns& known = {});

// True when the archive lacks none of it. Stops at the first thing lacking: an archive still to
// convert is told at its first archive table, without reading the others' definitions.
bool IsConvertedArchive(const std::shared_ptr<ado::Connection>& connection);

}  // namespace kp::conversion
