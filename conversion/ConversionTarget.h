#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ado/Types.h"

// What the conversion to schema 02.00.00 makes of an archive, said once: the run makes it, the
// check of an archive already converted and kparchive verify expect it.
namespace kp::conversion {

// A text column of an archive table accepts the zero-length text once converted, unless it is
// KEY or MODBY in any letter case. Long text columns are not text columns of this kind.
bool AcceptsZeroLengthWhenConverted(ado::DataTypeEnum type, std::string_view column);

// A column that one of the run's statements widens, as the statement itself says it.
struct Widening {
    const char* statement;
    std::string table;
    std::string column;
    ado::DataTypeEnum type;
    long size;  // in characters
};

Widening WideningBy(const char* statement);

// Every widening, in the order in which the run sends them.
const std::vector<Widening>& Widenings();

// The key that the run makes again: from CODEITEM of SYS_SCRIPT_CODE to CODEITEM of
// SYS_SCRIPT_FUNC, with cascading updates and deletes.
inline constexpr ado::RuleEnum kScriptKeyUpdateRule = ado::adRICascade;
inline constexpr ado::RuleEnum kScriptKeyDeleteRule = ado::adRICascade;

}  // namespace kp::conversion
