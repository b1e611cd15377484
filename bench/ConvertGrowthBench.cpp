// Times kparchive create, convert and describe on archives of 10, 1,000 and 20,000 archive tables of
// a few rows each: what each table adds to a conversion, (T(n) - T(10)) / (n - 10), must stay near
// flat. Each conversion runs on a fresh copy; the figures are medians of five.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"

namespace {

using namespace kp::bench;

constexpr long kRows = 5;
constexpr int kRuns = 5;
constexpr long kTableCounts[] = {10, 1'000, 20'000};

struct Growth {
    long tables;
    double creation;
    double conversion;
    double description;
};

Growth Measure(const BenchFolder& folder, long tables) {
    const auto [archive, creation] =
        folder.MakeTimedArchive("bench-growth-" + std::to_string(tables) + ".mdb", tables, kRows);
    std::vector<double> conversions, descriptions;
    for (const TimedRun& run : folder.ConvertFreshCopies(archive, kRuns)) conversions.push_back(run.seconds);
    for (int run = 0; run < kRuns; ++run) descriptions.push_back(folder.Describe(archive).seconds);
    return {tables, creation.seconds, Median(conversions), Median(descriptions)};
}

}  // namespace

int main(int argc, char** argv) {
    const BenchFolder folder(argc, argv);
    std::vector<Growth> growths;
    for (long tables : kTableCounts) growths.push_back(Measure(folder, tables));
    const Growth& few = growths.front();
    std::printf("tables   create (s)   convert (s)   per table (ms)   describe (s)\n");
    std::vector<double> perTable;
    for (const Growth& growth : growths) {
        perTable.push_back(growth.tables == few.tables ? 0
                                                       : (growth.conversion - few.conversion) /
                                                             static_cast<double>(growth.tables - few.tables));
        std::printf("%6ld %12.2f %13.3f %16.3f %14.3f\n", growth.tables, growth.creation, growth.conversion,
                    perTable.back() * 1000, growth.description);
    }
    const Growth& most = growths.back();
    std::printf("convert at %ld tables: %.2f s (target <= 3)\n", most.tables, most.conversion);
    std::printf("per table at %ld / at %ld tables: %.2f (target <= 1.5)\n", most.tables, growths[1].tables,
                perTable.back() / perTable[1]);
    std::printf("create at %ld tables: %.1f s (target <= 10)\n", most.tables, most.creation);
    std::printf("describe at %ld tables: %.2f s (target <= 1.5)\n", most.tables, most.description);
    return 0;
}
