// Times kparchive import of an Access file against the way an administrator would do it by
// hand: mdb-schema into sqlite3, then mdb-export of every table as INSERT statements into
// sqlite3, in batches of 1,000 rows, binaries as hex literals. The two alternate; each run makes
// its file anew. The file is the largest Access sample, the one named, or, with --large, Access
// files of about 125 and 500 MB written by the Access writer from archives of kparchive create.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"

namespace {

using namespace kp::bench;

// Times both ways on one file; returns the import's median over the pipeline's.
void Compare(const BenchFolder& folder, const std::string& source, int runs) {
    const std::string config = folder.File("kp-bench-import-config");
    std::filesystem::create_directories(config + "/Orvane");
    std::ofstream(config + "/Orvane/KarteonPlus.conf")
        << "[Maintenance]\nMaintenanceUser=manutenzione\nMaintenancePassword=Parola d'ordine 2024\n";
    std::filesystem::permissions(config + "/Orvane/KarteonPlus.conf",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string imported = folder.File("bench-import.mdb");
    const std::string exported = folder.File("bench-export.sqlite");
    const std::string pipeline =
        "mdb-schema \"$1\" sqlite | sqlite3 \"$2\" && mdb-tables -1 \"$1\" | while IFS= read -r table; do "
        "mdb-export -I sqlite -b hex -S 1000 \"$1\" \"$table\" | sqlite3 \"$2\" || exit 1; done";

    std::printf("%s, %.1f MB\nrun   mdb-export|sqlite3 (s)   kparchive import (s)   import peak (MB)\n",
                source.c_str(), static_cast<double>(std::filesystem::file_size(source)) / 1e6);
    std::vector<double> byHand, imports, peaks;
    for (int run = 1; run <= runs; ++run) {
        std::filesystem::remove(exported);
        byHand.push_back(RunTimed({"sh", "-c", pipeline, "sh", source, exported}).seconds);
        std::filesystem::remove(imported);
        const TimedRun import =
            RunTimed({KPARCHIVE_PROGRAM, "import", source, imported}, {"XDG_CONFIG_HOME=" + config});
        imports.push_back(import.seconds);
        peaks.push_back(import.peakMegabytes);
        std::printf("%3d %24.3f %22.3f %18.1f\n", run, byHand.back(), imports.back(), peaks.back());
    }
    std::filesystem::remove(exported);
    std::filesystem::remove(imported);
    std::filesystem::remove_all(config);
    const double hand = Median(byHand), import = Median(imports);
    std::printf(
        "median mdb-export|sqlite3: %.3f s\nmedian import: %.3f s, peak %.1f MB\nratio import / by hand: "
        "%.2f\n",
        hand, import, Median(peaks), import / hand);
}

}  // namespace

int main(int argc, char** argv) {
    const BenchFolder folder(argc, argv);
    if (argc > 2 && std::string(argv[2]) == "--large") {
        // 100 tables of schema 01.09: about 125 MB and 500 MB as Access files. Target at 500 MB:
        // at most 0.25, and the import's peak memory the same at both sizes.
        for (long rows : {2200L, 8842L}) {
            const std::string access = MakeAccessFile(folder, 100, rows);
            if (access.empty()) return 0;
            Compare(folder, access, 3);
            std::filesystem::remove(access);
        }
        return 0;
    }
    // Target: at most 1.
    Compare(folder, argc > 2 ? argv[2] : std::string(KP_JET_SAMPLES) + "/nwind.mdb", 5);
    return 0;
}
