// Times kparchive convert on a fresh copy of an archive against the physical floor, a plain cp of
// the same file followed by sync of the copy, the two alternating, at about 590 MB and at about
// 60 MB, where the fixed costs of a run weigh most.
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
    double target;  // the highest ratio convert / cp+sync allowed
};

constexpr Size kSizes[] = {{"590 MB", 100, 10'000, 1.10}, {"60 MB", 100, 1'000, 1.8}};
constexpr int kRuns = 5;

double Ratio(const BenchFolder& folder, const Size& size) {
    const std::string archive =
        folder.MakeArchive("bench-convert-" + std::to_string(size.rows) + ".mdb", size.tables, size.rows);
    std::vector<double> copies, conversions;
    std::printf("%s\nrun   cp+sync (s)   convert (s)\n", size.name);
    for (int run = 1; run <= kRuns; ++run) {
        const std::string work = folder.FreshCopy(archive, "bench-convert-work.mdb");
        copies.push_back(folder.CopyAndSync(work).seconds);
        conversions.push_back(folder.Convert(folder.FreshCopy(archive, "bench-convert-work.mdb")).seconds);
        std::printf("%3d %13.3f %13.3f\n", run, copies.back(), conversions.back());
    }
    const double copy = Median(copies), conversion = Median(conversions);
    std::printf("median cp+sync: %.3f s\nmedian convert: %.3f s\n\n", copy, conversion);
    return conversion / copy;
}

}  // namespace

int main(int argc, char** argv) {
    const BenchFolder folder(argc, argv);
    std::vector<double> ratios;
    for (const Size& size : kSizes) ratios.push_back(Ratio(folder, size));
    for (std::size_t i = 0; i < ratios.size(); ++i)
        std::printf("ratio convert / cp+sync at %s: %.2f (target <= %.2f)\n", kSizes[i].name, ratios[i],
                    kSizes[i].target);
    return 0;
}
