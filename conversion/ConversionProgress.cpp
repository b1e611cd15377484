#include "conversion/ConversionProgress.h"

#include <algorithm>

namespace kp::conversion {

double WholeRunFraction(const ConversionProgress& progress) {
    struct Share {
        double start, size;
    };
    const auto share = [&]() -> Share {
        switch (progress.phase) {
            case ConversionProgress::Phase::Backup:
                return {0.0, 0.5};
            case ConversionProgress::Phase::ArchiveTables:
                return {0.5, 0.4};
            case ConversionProgress::Phase::ScriptAndQueryTables:
                return {0.9, 0.05};
            case ConversionProgress::Phase::Catalogue:
                break;
        }
        return {0.95, 0.05};
    }();
    const double done =
        progress.total == 0
            ? 1.0
            : std::min(1.0, static_cast<double>(progress.done) / static_cast<double>(progress.total));
    return share.start + share.size * done;
}

}  // namespace kp::conversion
