// The peak resident memory of kparchive convert, the copying child included, on an archive of
// about 600 MB and on one ten times smaller, with the same tables: it must not grow with the data.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"

namespace {

using namespace kp::bench;

constexpr long kTables = 100;
constexpr int kRuns = 3;

double PeakMegabytes(const BenchFolder& folder, long rows) {
    const std::string archive =
        folder.MakeArchive("bench-memory-" + std::to_string(rows) + ".mdb", kTables, rows);
    double peak = 0;
    for (const TimedRun& run : folder.ConvertFreshCopies(archive, kRuns))
        peak = std::max(peak, run.peakMegabytes);
    return peak;
}

}  // namespace

int main(int argc, char** argv) {
    const BenchFolder folder(argc, argv);
    const double small = PeakMegabytes(folder, 1'000);
    const double large = PeakMegabytes(folder, 10'000);
    std::printf("archive                     peak resident memory (MB)\n");
    std::printf("%3ld tables x %6d rows %18.1f\n", kTables, 1'000, small);
    std::printf("%3ld tables x %6d rows %18.1f\n", kTables, 10'000, large);
    std::printf("difference: %.1f MB\n", large - small);
    return 0;
}
