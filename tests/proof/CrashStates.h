#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kp::test {

// One change that a run made to a file of a folder, as the file-system shim recorded it.
struct RecordedChange {
    enum class Kind { Create, Write, Truncate, Rename, Link, Unlink, Flush, FlushFolder };
    Kind kind;
    std::string name;          // the file's name in the folder; of a rename or link, the old one
    std::string second;        // the new name of a rename or link
    std::uint64_t offset = 0;  // where a write begins; the size that a truncation leaves
    std::string data;          // what a write wrote
};

// The changes of a recording that concern the folder itself or a file directly in it, in the
// order in which they were made. The folder is named as the shim was told it.
std::vector<RecordedChange> ReadRecording(const std::string& log, const std::string& folder);

// The regular files of a folder, by name, with their bytes.
using FolderFiles = std::map<std::string, std::string>;
FolderFiles ReadFolderFiles(const std::string& folder);
// Makes the folder hold those files and nothing else.
void WriteFolderFiles(const FolderFiles& files, const std::string& folder);

// The folders that a power cut during a run could leave, under the model of the crash-consistency
// studies: every change up to a point is made; of those after the last flush of their file (for
// a creation, rename, link or removal: of the folder), any may be missing, and a write may have
// reached the disk in part, sector by sector. From the run's start folder and its recording.
class CrashStates {
  public:
    CrashStates(FolderFiles start, std::vector<RecordedChange> changes);

    struct Counts {
        std::size_t built = 0;     // states built
        std::size_t distinct = 0;  // of which differ from every other: those visited
    };
    // For every point: the changes up to it; each change not yet flushed left out alone (at most
    // 24 of them, spread over them); all of them left out. Then sampled more states, drawn from the seed: any
    // changes not yet flushed left out, one write kept in part. Visits each distinct folder once, with how it
    // was made and whether it is a cut after the last change, once the run had ended.
    using Visit = std::function<void(const FolderFiles& state, const std::string& how, bool afterTheRun)>;
    Counts ForEach(std::size_t sampled, std::uint32_t seed, const Visit& visit) const;

    // The folder once every change is made.
    FolderFiles Whole() const;

  private:
    // The changes up to that point, but the dropped ones, and the write at torn with only the
    // sectors in keptSectors (one bit a sector) when torn is a position.
    FolderFiles Build(std::size_t point, const std::vector<bool>& dropped, std::size_t torn,
                      std::uint64_t keptSectors) const;
    // The changes before the point that their flush has not yet made durable.
    std::vector<std::size_t> NotYetDurable(std::size_t point) const;
    std::string Describe(std::size_t index) const;

    FolderFiles start_;
    std::vector<RecordedChange> changes_;
    std::vector<int> file_;               // the file each change concerns, as numbered here
    std::vector<std::size_t> durableAt_;  // the change by which each is on disk; none: size()
    int files_ = 0;
};

}  // namespace kp::test
