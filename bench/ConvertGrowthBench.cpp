// Times kparchive convert on archives of 10 and of 1,000 archive tables of a few rows each: the
// time per table must stay near flat. The time per table is read from the run's progress lines,
// from the first archive table upgraded to the last; the run's other phases are shown beside it.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "conversion/UserTexts.h"

namespace {

using namespace kp::bench;
using Phase = kp::conversion::ConversionProgress::Phase;

constexpr long kRows = 5;
constexpr int kRuns = 5;

struct Growth {
    double seconds;
    double perTable;
    double scriptAndQueryTables;
};

Growth Measure(const BenchFolder& folder, long tables) {
    const std::string archive =
        folder.MakeArchive("bench-growth-" + std::to_string(tables) + ".mdb", tables, kRows);
    std::vector<double> seconds, perTable, scriptAndQuery;
    for (const TimedRun& run : folder.ConvertFreshCopies(archive, kRuns)) {
        seconds.push_back(run.seconds);
        perTable.push_back(PhaseSeconds(run, kp::conversion::PhaseLabel(Phase::ArchiveTables)) /
                           static_cast<double>(tables - 1));
        scriptAndQuery.push_back(PhaseSeconds(run, kp::conversion::PhaseLabel(Phase::ScriptAndQueryTables)));
    }
    return {Median(seconds), Median(perTable), Median(scriptAndQuery)};
}

}  // namespace

int main(int argc, char** argv) {
    const BenchFolder folder(argc, argv);
    const Growth few = Measure(folder, 10), many = Measure(folder, 1000);
    std::printf("tables   convert (ms)   per archive table (ms)   script and query tables (ms)\n");
    for (const auto& [tables, growth] : {std::pair{10, few}, std::pair{1000, many}}) {
        std::printf("%6d %14.1f %24.3f %30.1f\n", tables, growth.seconds * 1000, growth.perTable * 1000,
                    growth.scriptAndQueryTables * 1000);
    }
    std::printf("ratio per archive table 1000/10 tables: %.2f\n", many.perTable / few.perTable);
    return 0;
}
