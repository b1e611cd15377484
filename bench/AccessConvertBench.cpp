// Times kparchive convert of an Access archive of about 500 MB against what it costs at least: a
// plain cp of the same file followed by sync of the copy (the backup) plus kparchive import of it
// (the reading into a new archive). The three alternate, each on a fresh copy. The Access file is
// written from a sample archive by the Access writer of the shared tools (make-access-archive,
// Java): the benchmark says so and does nothing where it or Java is missing.
//   bench_access_convert [FOLDER]
#include <cstdio>
#include <filesystem>
#include <vector>

#include "bench/BenchSupport.h"

int main(int argc, char** argv) {
    using namespace kp::bench;
    constexpr int kRuns = 3;
    const BenchFolder folder(argc, argv);
    const std::vector<std::string> environment = folder.Environment();
    const std::string access = MakeAccessFile(folder, 100, 8842);
    if (access.empty()) return 0;
    const std::string imported = folder.File("bench-access-importato.mdb");
    const std::string converted = folder.File("bench-access-convertito.mdb");

    std::printf("%s, %.1f MB\nrun   cp+sync (s)   import (s)   convert (s)   convert peak (MB)\n",
                access.c_str(), static_cast<double>(std::filesystem::file_size(access)) / 1e6);
    std::vector<double> copies, imports, conversions, peaks;
    for (int run = 1; run <= kRuns; ++run) {
        copies.push_back(folder.CopyAndSync(access).seconds);
        std::filesystem::remove(imported);
        imports.push_back(RunTimed({KPARCHIVE_PROGRAM, "import", access, imported}, environment).seconds);
        std::filesystem::remove(imported);
        std::filesystem::copy_file(access, converted, std::filesystem::copy_options::overwrite_existing);
        RunTimed({"sync", converted});
        const TimedRun conversion = RunTimed({KPARCHIVE_PROGRAM, "convert", converted}, environment);
        conversions.push_back(conversion.seconds);
        peaks.push_back(conversion.peakMegabytes);
        std::filesystem::remove(converted);
        std::filesystem::remove(converted + ".bak");
        std::printf("%3d %13.3f %12.3f %13.3f %19.1f\n", run, copies.back(), imports.back(),
                    conversions.back(), peaks.back());
    }
    std::filesystem::remove(access);
    const double copy = Median(copies), import = Median(imports), conversion = Median(conversions);
    std::printf(
        "median cp+sync: %.3f s\nmedian import: %.3f s\nmedian convert: %.3f s\nratio convert / (cp+sync + "
        "import): %.2f (target <= 1.15)\n",
        copy, import, conversion, conversion / (copy + import));
    return 0;
}
