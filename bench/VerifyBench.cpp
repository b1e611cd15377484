// Times kparchive verify of a converted archive of about 600 MB against its backup, alternating with
// a plain cp of the archive followed by sync of the copy, and compares the peak memory of verify on
// that archive and on one ten times smaller with the same tables: it must not grow with the rows.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"

namespace {

using namespace kp::bench;

constexpr long kTables = 100;
constexpr int kRuns = 5;

// A converted archive of kTables tables of rows rows each, with its backup beside it.
std::string ConvertedArchive(const BenchFolder& folder, long rows) {
    const std::string name = "bench-verify-" + std::to_string(rows);
    const std::string archive =
        folder.FreshCopy(folder.MakeArchive(name + ".mdb", kTables, rows), name + "-work.mdb");
    folder.Convert(archive);
    return archive;
}

TimedRun Verify(const std::string& archive) {
    return RunTimed({KPARCHIVE_PROGRAM, "verify", archive});
}

}  // namespace

int main(int argc, char** argv) {
    const BenchFolder folder(argc, argv);
    const std::string small = ConvertedArchive(folder, 1'000);
    const std::string large = ConvertedArchive(folder, 10'000);

    std::vector<double> copies, verifications;
    double smallPeak = 0, largePeak = 0;
    std::printf("run   cp+sync (s)   verify (s)   verify peak (MB)\n");
    for (int run = 1; run <= kRuns; ++run) {
        copies.push_back(folder.CopyAndSync(large).seconds);
        const TimedRun verification = Verify(large);
        verifications.push_back(verification.seconds);
        largePeak = std::max(largePeak, verification.peakMegabytes);
        smallPeak = std::max(smallPeak, Verify(small).peakMegabytes);
        std::printf("%3d %13.3f %12.3f %18.1f\n", run, copies.back(), verifications.back(),
                    verification.peakMegabytes);
    }
    const double copy = Median(copies), verification = Median(verifications);
    std::printf("median cp+sync: %.3f s\nmedian verify: %.3f s\nratio verify / cp+sync: %.2f (goal <= 2)\n",
                copy, verification, verification / copy);
    std::printf("peak memory of verify: %.1f MB at %ld x 1000 rows, %.1f MB at %ld x 10000 rows\n", smallPeak,
                kTables, largePeak, kTables);
    return 0;
}
