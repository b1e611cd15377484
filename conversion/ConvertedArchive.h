#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kp::ado {
class Connection;
}

namespace kp::conversion {

// What the conversion to schema 02.00.00 leaves in an archive, and which of it an archive lacks.
// An archive is converted when it has all of it:
// - every table that ARCHIVE_INFO lists has the date column TS, and its text columns other than
//   KEY and MODBY accept the zero-length text;
// - SYS_SCRIPT_CODE has the key SYS_SCRIPT_FUNCSYS_SCRIPT_CODE from CODEITEM to CODEITEM of
//   SYS_SCRIPT_FUNC with cascading updates and deletes, and its CODEITEM holds 30 characters;
// - NOME of SYS_QUERY_VOCE and of SYS_QUERY_TAB, where the archive has them, holds 100;
// - SYS_SCRIPT_FUNC holds the eight script events of the catalogue and SYS_SCRIPT_PARAM their
//   twenty-five parameters.
// Each text names one thing the archive lacks, in the order in which the conversion makes
// them; none when the archive is converted. Reads only, all of it from one state of the archive.
std::vector<std::string> MissingConversionChanges(const std::shared_ptr<ado::Connection>& connection);

}  // namespace kp::conversion
