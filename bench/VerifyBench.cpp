// Times kparchive verify of converted archives of about 60 MB, 590 MB and 2 GB against their
// backups, alternating with a plain cp of the archive followed by sync of the copy, and compares
// the peak memory of verify at the three sizes, of the same tables: it must not grow with the rows.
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

}  // namespace

int main(int argc, char** argv) {
    const BenchFolder folder(argc, argv);
    std::printf("rows per table   cp+sync (s)   verify (s)   ratio   verify peak (MB)\n");
    for (const long rows : {1'000L, 10'000L, 34'000L}) {
        const std::string archive = ConvertedArchive(folder, rows);
        const AlternatedVerify timed =
            AlternateWithVerify(archive, kRuns, [&] { return folder.CopyAndSync(archive).seconds; });
        std::printf("%14ld %13.3f %12.3f %7.2f %18.1f\n", rows, timed.other, timed.verify,
                    timed.verify / timed.other, timed.verifyPeakMegabytes);
        std::fflush(stdout);
    }
    std::printf("goal: verify at most 0.8 x cp+sync, the same memory at every size\n");
    return 0;
}
