#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/kparchive/CommandLine.h"

namespace kp::tools {

inline constexpr std::string_view kCreateUsage =
    "create PERCORSO --schema 01.05|01.09|02.00 [--tables N] [--rows M] [--row-bytes B]";

// Makes a sample archive at a path where no file is, with the maintenance account of the settings.
ExitStatus RunCreate(const std::vector<std::string>& arguments);

}  // namespace kp::tools
