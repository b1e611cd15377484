#include "conversion/ConversionProgress.h"

#include <algorithm>
#include <cstddef>

namespace kp::conversion {
namespace {

struct Share {
    double start, size;
};

// Each phase's share of the whole run, in the order of the phases. An archive of our format has no
// reading.
constexpr Share kShares[] = {{0.0, 0.5}, {0.5, 0.0}, {0.5, 0.4}, {0.9, 0.05}, {0.95, 0.05}};
constexpr Share kAccessShares[] = {{0.0, 0.3}, {0.3, 0.6}, {0.9, 0.05}, {0.95, 0.025}, {0.975, 0.025}};

}  // namespace

double WholeRunFraction(const ConversionProgress& progress) {
    const Share share =
        (progress.accessArchive ? kAccessShares : kShares)[static_cast<std::size_t>(progress.phase)];
    const double done =
        progress.total == 0
            ? 1.0
            : std::min(1.0, static_cast<double>(progress.done) / static_cast<double>(progress.total));
    return share.start + share.size * done;
}

}  // namespace kp::conversion
