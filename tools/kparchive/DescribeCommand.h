#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/kparchive/CommandLine.h"

namespace kp::tools {

inline constexpr std::string_view kDescribeUsage = "describe PERCORSO";
inline constexpr std::string_view kDescribeHelp =
    "describe  Stampa ciò che il catalogo vede dell'archivio: tabelle, colonne e chiavi.\n";

// Prints on standard output what the catalog sees of the archive at the path.
ExitStatus RunDescribe(const std::vector<std::string>& arguments);

}  // namespace kp::tools
