#include "bench/BenchSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "archive/PasswordHash.h"

extern char** environ;

namespace kp::bench {
namespace {

// Two different texts, so that a run that passed them the other way round would be refused.
constexpr const char* kUser = "kpmant";
constexpr const char* kPassword = "Pw-7fq";

// The pointers refer into the given strings, which must outlive them and stay unchanged; the
// closing null is what the spawn call needs to find the end.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

TimedRun RunTimed(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    std::vector<std::string> argv(arguments), envp(environment);
    for (char** entry = environ; *entry; ++entry) envp.emplace_back(*entry);
    auto argvPointers = Pointers(argv), envpPointers = Pointers(envp);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned =
        posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, argvPointers.data(), envpPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    TimedRun run{};
    int status = 0;
    rusage usage{};
    if (spawned == 0) wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024;
    if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s did not succeed\n", argv[0].c_str());
        std::exit(1);
    }
    return run;
}

// Needs at least one value. 3, 1, 2 gives 2, and 4, 1, 3, 2 gives 2.5, the mean of the two middle
// values.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

AlternatedVerify AlternateWithVerify(const std::string& archive, int runs,
                                     const std::function<double()>& other) {
    std::vector<double> others, verifications;
    double peak = 0;
    for (int run = 0; run < runs; ++run) {
        others.push_back(other());
        const TimedRun verification = RunTimed({KPARCHIVE_PROGRAM, "verify", archive});
        verifications.push_back(verification.seconds);
        peak = std::max(peak, verification.peakMegabytes);
    }
    return {Median(others), Median(verifications), peak};
}

double MedianPasswordCheckSeconds() {
    const std::string hash = HashPassword(kPassword);
    std::vector<double> checks;
    for (int check = 0; check < kPasswordChecks; ++check) {
        const auto start = std::chrono::steady_clock::now();
        if (!PasswordMatches(hash, kPassword)) std::exit(1);
        checks.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return Median(checks);
}

BenchFolder::BenchFolder(int argc, char** argv)
    : path_(argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string()),
      configFolder_(path_ + "/kp-bench-config") {
    std::filesystem::create_directories(configFolder_ + "/Orvane");
    std::ofstream(configFolder_ + "/Orvane/KarteonPlus.conf")
        << "[Maintenance]\nMaintenanceUser=" << kUser << "\nMaintenancePassword=" << kPassword << "\n";
    std::filesystem::permissions(configFolder_ + "/Orvane/KarteonPlus.conf",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

BenchFolder::~BenchFolder() {
    std::error_code ignored;
    // Removal goes through the error code overloads, so a file already gone is passed over and the
    // destructor does not throw.
    for (const std::string& path : made_) {
        std::filesystem::remove(path, ignored);
        std::filesystem::remove(path + ".bak", ignored);
    }
    std::filesystem::remove_all(configFolder_, ignored);
}

// The path of a file the folder makes, removed with any backup beside it.
std::string BenchFolder::Made(const std::string& name) const {
    const std::string path = File(name);
    std::filesystem::remove(path);
    std::filesystem::remove(path + ".bak");
    // ConvertFreshCopies makes the same name on every run, so a path is listed only once.
    if (std::find(made_.begin(), made_.end(), path) == made_.end()) made_.push_back(path);
    return path;
}

// Made by kparchive create in a process of its own: the benchmark stays small, so the peak memory
// that its children report (which starts from the size of the process they were spawned from) is
// their own.
std::pair<std::string, TimedRun> BenchFolder::MakeTimedArchive(const std::string& name, long tables,
                                                               long rows) const {
    const std::string path = Made(name);
    TimedRun run = RunTimed({KPARCHIVE_PROGRAM, "create", path, "--schema", "01.09", "--tables",
                             std::to_string(tables), "--rows", std::to_string(rows)},
                            {"XDG_CONFIG_HOME=" + configFolder_});
    return {path, std::move(run)};
}

std::string BenchFolder::MakeArchive(const std::string& name, long tables, long rows) const {
    return MakeTimedArchive(name, tables, rows).first;
}

std::string BenchFolder::FreshCopy(const std::string& archive, const std::string& name) const {
    // Made removes an earlier copy first, because copy_file refuses an existing target.
    const std::string path = Made(name);
    std::filesystem::copy_file(archive, path);
    // What was written before must be on disk first, or the next flush waits for it.
    sync();
    return path;
}

TimedRun BenchFolder::Convert(const std::string& archive) const {
    return RunTimed({KPARCHIVE_PROGRAM, "convert", archive}, {"XDG_CONFIG_HOME=" + configFolder_});
}

TimedRun BenchFolder::Describe(const std::string& archive) const {
    return RunTimed({KPARCHIVE_PROGRAM, "describe", archive}, {"XDG_CONFIG_HOME=" + configFolder_});
}

std::vector<TimedRun> BenchFolder::ConvertFreshCopies(const std::string& archive, int runs) const {
    std::vector<TimedRun> conversions;
    for (int run = 0; run < runs; ++run) conversions.push_back(Convert(FreshCopy(archive, "bench-work.mdb")));
    return conversions;
}

TimedRun BenchFolder::CopyAndSync(const std::string& file) const {
    const std::string copy = file + ".copia";
    // The paths reach the shell as $1 and $2, so blanks or quotes in them are not interpreted; the
    // second "sh" fills $0. The timing includes flushing the copy to disk.
    const TimedRun run = RunTimed({"sh", "-c", "cp \"$1\" \"$2\" && sync \"$2\"", "sh", file, copy});
    std::filesystem::remove(copy);
    sync();
    return run;
}

namespace {

// The Access writer: KP_ACCESS_WRITER, or the one of the shared tools in a folder above the
// project's (as ../shared beside a clone or a worktree of it); empty when there is none.
std::string AccessWriter() {
    if (const char* named = std::getenv("KP_ACCESS_WRITER")) return named;
    for (std::filesystem::path folder = KP_SOURCE_DIR; folder != folder.parent_path();
         folder = folder.parent_path()) {
        const std::filesystem::path writer = folder / "shared/tools/access-writer/make-access-archive";
        if (std::filesystem::exists(writer)) return writer.string();
    }
    return "";
}

}  // namespace

// An Access file of the archive's tables, or empty, with the reason, when the writer or Java is missing.
std::string MakeAccessFile(const BenchFolder& folder, long tables, long rows) {
    if (AccessWriter().empty() || std::system("command -v java >/dev/null 2>&1") != 0) {
        std::printf(
            "skipped: the Access writer (shared/tools/access-writer, or KP_ACCESS_WRITER) or Java is "
            "missing\n");
        return "";
    }
    const std::string archive =
        folder.MakeArchive("bench-large-" + std::to_string(rows) + ".kpa", tables, rows);
    const std::string access = folder.File("bench-large-" + std::to_string(rows) + ".mdb");
    std::filesystem::remove(access);
    // The writer ends with 3, naming them, when Debian packages it needs are missing.
    const int status = std::system(("'" + AccessWriter() + "' '" + archive + "' '" + access + "'").c_str());
    std::filesystem::remove(archive);
    if (status != 0) {
        std::printf("skipped: the Access writer did not write the file (status %d)\n", status);
        return "";
    }
    return access;
}

}  // namespace kp::bench
