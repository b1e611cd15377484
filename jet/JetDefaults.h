#pragma once

#include <optional>
#include <string>

#include "jet/JetCatalog.h"

namespace kp::jet {

// The archive's expression, in parentheses, for a column's Jet default value: literals
// (numbers, texts, Yes/No, #dates#) converted to the column's stored form, and Now(), Date()
// and Time() as the engine's local time. Nothing for an expression it does not understand; the
// empty text for Null, which needs no default.
std::optional<std::string> ArchiveDefault(const std::string& jetExpression, ColumnType type);

}  // namespace kp::jet
