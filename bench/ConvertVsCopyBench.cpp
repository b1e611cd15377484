// Times kparchive convert on a fresh copy of an archive against the physical floor, a plain cp of
// another fresh copy followed by sync of the copy, the two alternating, at about 2 GB, 590 MB and
// 60 MB. At 60 MB the password check, which a run cannot split, is the longer floor: one check alone
// is timed in each round as well, and the run is measured against the longer of the two.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"

namespace {

using namespace kp::bench;

struct Size {
    const char* name;
    long tables;
    long rows;
    double target;  // the highest ratio convert / floor allowed
};

constexpr Size kSizes[] = {
    {"2 GB", 100, 34'000, 1.05}, {"590 MB", 100, 10'000, 1.05}, {"60 MB", 100, 1'000, 1.2}};
constexpr int kRuns = 5;

struct Figures {
    double copy;
    double check;
    double conversion;
    double Floor() const { return std::max(copy, check); }
};

Figures Measure(const BenchFolder& folder, const Size& size) {
    const std::string archive =
        folder.MakeArchive("bench-convert-" + std::to_string(size.rows) + ".mdb", size.tables, size.rows);
    std::vector<double> copies, checks, conversions;
    std::printf("%s\nrun   cp+sync (s)   check (s)   convert (s)\n", size.name);
    for (int run = 1; run <= kRuns; ++run) {
        copies.push_back(folder.CopyAndSync(folder.FreshCopy(archive, "bench-convert-work.mdb")).seconds);
        checks.push_back(MedianPasswordCheckSeconds());
        conversions.push_back(folder.Convert(folder.FreshCopy(archive, "bench-convert-work.mdb")).seconds);
        std::printf("%3d %13.3f %11.3f %13.3f\n", run, copies.back(), checks.back(), conversions.back());
    }
    const Figures figures{Median(copies), Median(checks), Median(conversions)};
    std::printf("median cp+sync: %.3f s\nmedian check: %.3f s\nmedian convert: %.3f s\n\n", figures.copy,
                figures.check, figures.conversion);
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    const BenchFolder folder(argc, argv);
    std::vector<Figures> figures;
    for (const Size& size : kSizes) figures.push_back(Measure(folder, size));
    for (std::size_t i = 0; i < figures.size(); ++i) {
        std::printf(
            "at %s: convert / cp+sync %.2f, convert / the longer of cp+sync and the check %.2f "
            "(target <= %.2f)\n",
            kSizes[i].name, figures[i].conversion / figures[i].copy,
            figures[i].conversion / figures[i].Floor(), kSizes[i].target);
    }
    return 0;
}
