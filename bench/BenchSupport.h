#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kp::bench {

// One run of a program: its wall-clock time and the peak resident memory of it and its children.
struct TimedRun {
    double seconds;
    double peakMegabytes;
};

// Runs a program (arguments[0]) with its output and its messages discarded; environment entries NAME=value
// are added to the benchmark's own. Exits the benchmark when the program fails.
TimedRun RunTimed(const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment = {});

double Median(std::vector<double> values);

// kparchive verify of an archive against its backup by turns with another way of doing the same,
// runs times each: the median seconds of both and the peak memory of verify.
struct AlternatedVerify {
    double other;
    double verify;
    double verifyPeakMegabytes;
};
AlternatedVerify AlternateWithVerify(const std::string& archive, int runs,
                                     const std::function<double()>& other);

// The median time of one check of the benchmarks' maintenance password against its hash, as the
// conversion makes it, of kPasswordChecks checks.
inline constexpr int kPasswordChecks = 5;
double MedianPasswordCheckSeconds();

// The folder a benchmark works in, with the settings that give kparchive the maintenance account
// of the archives it makes.
class BenchFolder {
  public:
    // The folder named on the command line, or the system's temporary folder.
    BenchFolder(int argc, char** argv);
    // Removes every file it made.
    ~BenchFolder();
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // A sample archive of schema 01.09, made anew.
    std::string MakeArchive(const std::string& name, long tables, long rows) const;
    // The same, with the run of kparchive create that made it.
    std::pair<std::string, TimedRun> MakeTimedArchive(const std::string& name, long tables, long rows) const;
    // A copy of the archive, just written and on disk, without a backup beside it.
    std::string FreshCopy(const std::string& archive, const std::string& name) const;
    // kparchive convert on the archive.
    TimedRun Convert(const std::string& archive) const;
    // kparchive describe on the archive.
    TimedRun Describe(const std::string& archive) const;
    // kparchive convert, runs times, each on a fresh copy of the archive.
    std::vector<TimedRun> ConvertFreshCopies(const std::string& archive, int runs) const;
    // The environment that gives kparchive the folder's settings.
    std::vector<std::string> Environment() const { return {"XDG_CONFIG_HOME=" + configFolder_}; }
    // A plain cp of the file, followed by sync of the copy; the copy is deleted afterwards.
    TimedRun CopyAndSync(const std::string& file) const;

  private:
    std::string Made(const std::string& name) const;

    std::string path_;
    std::string configFolder_;
    mutable std::vector<std::string> made_;
};

// An Access file (Jet 4) of a sample archive of that many tables and rows, written by the Access
// writer of the shared tools (KP_ACCESS_WRITER, or shared/tools/access-writer in a folder above
// the project's); empty, having said why, when the writer or Java is missing.
std::string MakeAccessFile(const BenchFolder& folder, long tables, long rows);

}  // namespace kp::bench
