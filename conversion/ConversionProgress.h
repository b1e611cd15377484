#pragma once

#include <cstdint>
#include <functional>

namespace kp {

// How far a conversion run has come, reported as it goes. Reporting never changes what the
// run does.
struct ConversionProgress {
    enum class Phase { Backup, ArchiveTables, ScriptAndQueryTables, Catalogue };
    Phase phase;
    std::uint64_t done;   // bytes copied, tables upgraded, statements or rows done
    std::uint64_t total;  // of this many
};

using ProgressCallback = std::function<void(const ConversionProgress&)>;

}  // namespace kp
