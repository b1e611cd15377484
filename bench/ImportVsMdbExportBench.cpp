// Times kparchive import of the largest Access sample against the way an administrator would
// do it by hand: mdb-schema into sqlite3, then mdb-export of every table as INSERT statements
// into sqlite3, in batches of 1,000 rows, binaries as hex literals. The two alternate; each run makes its
// file anew.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "bench/BenchSupport.h"

int main(int argc, char** argv) {
    using namespace kp::bench;
    constexpr int kRuns = 5;
    const BenchFolder folder(argc, argv);
    const std::string source = argc > 2 ? argv[2] : std::string(KP_JET_SAMPLES) + "/nwind.mdb";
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

    std::printf("%s, %.1f MB\nrun   mdb-export|sqlite3 (s)   kparchive import (s)\n", source.c_str(),
                static_cast<double>(std::filesystem::file_size(source)) / 1e6);
    std::vector<double> byHand, imports;
    for (int run = 1; run <= kRuns; ++run) {
        std::filesystem::remove(exported);
        byHand.push_back(RunTimed({"sh", "-c", pipeline, "sh", source, exported}).seconds);
        std::filesystem::remove(imported);
        imports.push_back(
            RunTimed({KPARCHIVE_PROGRAM, "import", source, imported}, {"XDG_CONFIG_HOME=" + config}).seconds);
        std::printf("%3d %24.3f %22.3f\n", run, byHand.back(), imports.back());
    }
    std::filesystem::remove(exported);
    std::filesystem::remove(imported);
    std::filesystem::remove_all(config);
    const double hand = Median(byHand), import = Median(imports);
    std::printf(
        "median mdb-export|sqlite3: %.3f s\nmedian import: %.3f s\nratio import / by hand: %.2f (target <= "
        "1)\n",
        hand, import, import / hand);
    return 0;
}
