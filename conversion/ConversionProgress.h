#pragma once

#include <cstdint>
#include <functional>

namespace kp::conversion {

// How far a conversion run has come, reported as it goes. Reporting never changes what the
// run does.
struct ConversionProgress {
    // In the order of the run; WholeRunFraction gives each its share by this order.
    enum class Phase { Backup, ReadingAccessArchive, ArchiveTables, ScriptAndQueryTables, Catalogue };
    Phase phase;
    std::uint64_t done;          // bytes copied, tables read or upgraded, statements or rows done
    std::uint64_t total;         // of this many
    bool accessArchive = false;  // the run is on an Access archive, which it reads whole
};

using ProgressCallback = std::function<void(const ConversionProgress&)>;

// How far the whole run has come, from 0 to 1: each phase fills its own share of the run, in the
// run's order (the backup half of it, the archive tables most of the rest; on an Access archive
// the copy a third and the reading most of the rest), so that a bar fed with every report fills
// once, never going back.
double WholeRunFraction(const ConversionProgress& progress);

}  // namespace kp::conversion
