// Times kparchive convert on a fresh copy of an archive of about 600 MB against the physical
// floor, a plain cp of the same file followed by sync of the copy, the two alternating.
#include <cstdio>
#include <vector>

#include "bench/BenchSupport.h"

int main(int argc, char** argv) {
    using namespace kp::bench;
    constexpr long kTables = 100;
    constexpr long kRows = 10'000;
    constexpr int kRuns = 5;
    const BenchFolder folder(argc, argv);
    const std::string archive = folder.MakeArchive("bench-convert-600.mdb", kTables, kRows);

    std::vector<double> copies, conversions;
    std::printf("run   cp+sync (s)   convert (s)\n");
    for (int run = 1; run <= kRuns; ++run) {
        const std::string work = folder.FreshCopy(archive, "bench-convert-work.mdb");
        copies.push_back(folder.CopyAndSync(work).seconds);
        conversions.push_back(folder.Convert(folder.FreshCopy(archive, "bench-convert-work.mdb")).seconds);
        std::printf("%3d %13.3f %13.3f\n", run, copies.back(), conversions.back());
    }
    const double copy = Median(copies), conversion = Median(conversions);
    std::printf(
        "median cp+sync: %.3f s\nmedian convert: %.3f s\nratio convert / cp+sync: %.2f (target <= 1.5)\n",
        copy, conversion, conversion / copy);
    return 0;
}
