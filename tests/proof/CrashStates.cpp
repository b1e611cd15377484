/*
 * Replays a recorded run in memory to produce the folder contents that a power cut could leave.
 * ReadRecording turns the log into changes, and the constructor works out once which file each
 * change touches and which later flush covers it. ForEach then chooses a cut point and the
 * unflushed changes to drop, has Build replay the rest over the start files, and passes each new
 * result to the visitor. Position in the recording ties these together: changes_, file_,
 * durableAt_ and the dropped flags share one index.
 */
#include "tests/proof/CrashStates.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

#include "tests/support/Files.h"

namespace kp::test {
namespace {

constexpr std::uint64_t kSector = 512;
// How many of the changes not yet flushed at a point are each left out alone, at most.
constexpr std::size_t kAlonePerPoint = 24;

using Kind = RecordedChange::Kind;

// ReadRecording throws on an operation word that is not in this table, so a new kind needs its
// word here as well as its place in the array in Describe.
const std::map<std::string, Kind>& KindsByName() {
    static const std::map<std::string, Kind> kinds{
        {"create", Kind::Create},     {"write", Kind::Write},
        {"truncate", Kind::Truncate}, {"rename", Kind::Rename},
        {"link", Kind::Link},         {"unlink", Kind::Unlink},
        {"fsync", Kind::Flush},       {"fsync-folder", Kind::FlushFolder}};
    return kinds;
}

std::string FromHex(const std::string& hex) {
    // Two digits make one byte, so "4b50" gives the bytes 0x4b and 0x50. A pair such as "zz" makes
    // stoi throw.
    std::string bytes(hex.size() / 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return bytes;
}

// The name of a path directly in the folder; empty for any other.
std::string NameIn(const std::string& path, const std::string& folder) {
    // The test for the slash keeps out a sibling that begins alike: for the folder /a/b, the path
    // /a/bc/d has a 'c' where the slash must be. The folder itself fails on size.
    if (path.size() <= folder.size() + 1 || path.compare(0, folder.size(), folder) != 0 ||
        path[folder.size()] != '/')
        return "";
    const std::string name = path.substr(folder.size() + 1);
    return name.find('/') == std::string::npos ? name : "";
}

// Separates changes to a file's bytes, which wait for a flush of that file, from changes to names,
// which wait for a flush of the folder.
bool IsFileChange(Kind kind) {
    return kind == Kind::Write || kind == Kind::Truncate || kind == Kind::Flush;
}

// Puts the bytes of a write at its offset, only in the sectors kept.
void Apply(std::string& file, const RecordedChange& write, std::uint64_t keptSectors, bool whole) {
    const std::uint64_t end = write.offset + write.data.size();
    if (file.size() < end && whole) file.resize(end, '\0');
    for (std::uint64_t at = write.offset; at < end;) {
        const std::uint64_t sectorEnd = std::min(end, (at / kSector + 1) * kSector);
        // Sectors are aligned to the file but numbered from the one the write begins in. A write
        // of 1000 bytes at 700 splits into 700-1024 (bit 0), 1024-1536 (bit 1) and 1536-1700 (bit
        // 2). The mask has 64 bits, so in a torn write any sector from number 64 on is left out.
        const std::uint64_t sector = (at - write.offset / kSector * kSector) / kSector;
        if (whole || (sector < 64 && (keptSectors >> sector & 1))) {
            // Growing the file only for a kept sector leaves it short when the tail of a torn
            // write is lost. A lost sector before a kept one, past the old end, reads as zeros.
            // Without the resize, replace would throw for a position beyond the end.
            if (file.size() < sectorEnd) file.resize(sectorEnd, '\0');
            file.replace(at, sectorEnd - at, write.data, at - write.offset, sectorEnd - at);
        }
        at = sectorEnd;
    }
}

}  // namespace

std::vector<RecordedChange> ReadRecording(const std::string& log, const std::string& folder) {
    std::vector<RecordedChange> changes;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        // Columns 0 and 5 are not used, yet they count. A value that does not apply has to be
        // written as "-", since getline yields no field for an empty last column and the line
        // would then have six.
        if (fields.size() != 7 || !KindsByName().count(fields[1]))
            throw std::runtime_error("a line the recording cannot hold: " + line.substr(0, 200));
        RecordedChange change{KindsByName().at(fields[1]), NameIn(fields[2], folder),
                              fields[3] == "-" ? "" : NameIn(fields[3], folder), std::stoull(fields[4]),
                              fields[6] == "-" ? "" : FromHex(fields[6])};
        const bool ofTheFolder = change.kind == Kind::FlushFolder && fields[2] == folder;
        const bool twoNames = change.kind == Kind::Rename || change.kind == Kind::Link;
        // NameIn gives an empty name for the folder itself, hence the separate test for its flush.
        // A rename or link is kept only when both of its names are directly in the folder.
        if (ofTheFolder || (!change.name.empty() && (!twoNames || !change.second.empty())))
            changes.push_back(std::move(change));
    }
    return changes;
}

FolderFiles ReadFolderFiles(const std::string& folder) {
    FolderFiles files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file())
            files[entry.path().filename().string()] = ReadFile(entry.path().string());
    }
    return files;
}

void WriteFolderFiles(const FolderFiles& files, const std::string& folder) {
    // Clearing first keeps files of an earlier state from showing up in this one.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : files) WriteFile(folder + "/" + name, bytes);
}

CrashStates::CrashStates(FolderFiles start, std::vector<RecordedChange> changes)
    : start_(std::move(start)), changes_(std::move(changes)) {
    // Which file each change concerns, followed through its names as the run made them.
    std::map<std::string, int> names;
    // Start files take the numbers from 0 in the order of the map. Build numbers them again in the
    // same way, so the two loops must agree.
    for (const auto& entry : start_) names[entry.first] = files_++;
    for (const RecordedChange& change : changes_) {
        int file = -1;
        if (change.kind == Kind::Create) {
            // A creation always gets a new number, even for a name used before, so later writes to
            // the new file are not mixed with those to the old one.
            file = files_++;
            names[change.name] = file;
        } else if (change.kind != Kind::FlushFolder && names.count(change.name)) {
            file = names.at(change.name);
            if (change.kind == Kind::Rename) names.erase(change.name);
            // After a link two names carry one number, so a flush through either name covers
            // writes made through the other.
            if (change.kind == Kind::Rename || change.kind == Kind::Link) names[change.second] = file;
            if (change.kind == Kind::Unlink) names.erase(change.name);
        }
        file_.push_back(file);
    }
    for (std::size_t i = 0; i < changes_.size(); ++i) {
        const Kind kind = changes_[i].kind;
        std::size_t by = changes_.size();
        // Finds the first later flush that covers this change; by stays at size() when there is
        // none, which counts as never durable.
        for (std::size_t j = i + 1; j < changes_.size() && by == changes_.size(); ++j) {
            const bool flushes = IsFileChange(kind) ? changes_[j].kind == Kind::Flush && file_[j] == file_[i]
                                                    : changes_[j].kind == Kind::FlushFolder;
            if (flushes) by = j;
        }
        // A flush is given its own position, so it is never pending and never dropped.
        durableAt_.push_back(kind == Kind::Flush || kind == Kind::FlushFolder ? i : by);
    }
}

std::vector<std::size_t> CrashStates::NotYetDurable(std::size_t point) const {
    std::vector<std::size_t> pending;
    for (std::size_t i = 0; i < point; ++i) {
        // A point counts the changes made, so the change at index j is made only when point is
        // above j. A write at 2 flushed at 5 is pending at points 3 to 5 and durable from 6 on.
        if (durableAt_[i] >= point && file_[i] >= 0) pending.push_back(i);
    }
    return pending;
}

FolderFiles CrashStates::Build(std::size_t point, const std::vector<bool>& dropped, std::size_t torn,
                               std::uint64_t keptSectors) const {
    // Bytes are held by file number and names apart from them, so that a dropped rename leaves the
    // new bytes under the old name and the old file under the other.
    std::vector<std::string> contents(static_cast<std::size_t>(files_));
    std::map<std::string, int> names;
    int next = 0;
    for (const auto& [name, bytes] : start_) {
        contents[static_cast<std::size_t>(next)] = bytes;
        names[name] = next++;
    }
    for (std::size_t i = 0; i < point; ++i) {
        const RecordedChange& change = changes_[i];
        const int file = file_[i];
        if (dropped[i] || file < 0) continue;
        std::string& bytes = contents[static_cast<std::size_t>(file)];
        switch (change.kind) {
            case Kind::Create:
                names[change.name] = file;
                break;
            case Kind::Write:
                Apply(bytes, change, keptSectors, i != torn);
                break;
            case Kind::Truncate:
                bytes.resize(change.offset, '\0');
                break;
            case Kind::Rename:
                // With changes dropped, the old name may lead to another file. If the removal of
                // an earlier file of that name and the creation of this one are both missing, the
                // name still belongs to the earlier file and must stay.
                if (names.count(change.name) && names.at(change.name) == file) names.erase(change.name);
                names[change.second] = file;
                break;
            case Kind::Link:
                names[change.second] = file;
                break;
            case Kind::Unlink:
                if (names.count(change.name) && names.at(change.name) == file) names.erase(change.name);
                break;
            case Kind::Flush:
            case Kind::FlushFolder:
                break;
        }
    }
    FolderFiles state;
    for (const auto& [name, file] : names) state[name] = contents[static_cast<std::size_t>(file)];
    return state;
}

std::string CrashStates::Describe(std::size_t index) const {
    // Indexed by the enum's value, so the order must be that of Kind.
    static const char* kinds[] = {"create", "write",  "truncate", "rename",
                                  "link",   "unlink", "fsync",    "fsync-folder"};
    const RecordedChange& change = changes_[index];
    std::string text =
        "#" + std::to_string(index) + " " + kinds[static_cast<int>(change.kind)] + " " + change.name;
    if (!change.second.empty()) text += " -> " + change.second;
    if (change.kind == Kind::Write)
        text += " [" + std::to_string(change.offset) + ", +" + std::to_string(change.data.size()) + "]";
    return text;
}

CrashStates::Counts CrashStates::ForEach(std::size_t sampled, std::uint32_t seed, const Visit& visit) const {
    Counts counts;
    std::set<std::size_t> seen;
    std::size_t point = 0;
    const auto offer = [&](const FolderFiles& state, const std::string& how) {
        ++counts.built;
        std::string whole;
        // Name, size and bytes are joined with separators so that two different folders do not run
        // together into the same text.
        for (const auto& [name, bytes] : state)
            whole += name + '\0' + std::to_string(bytes.size()) + '\0' + bytes;
        // A state after the run is checked for more, even where one the same came before.
        if (point == changes_.size()) whole += "after the run";
        if (!seen.insert(std::hash<std::string>{}(whole)).second) return;
        ++counts.distinct;
        visit(state, how, point == changes_.size());
    };
    const std::size_t none = changes_.size();
    // Runs from 0, the untouched start folder, to size() inclusive, the finished run. The lambda
    // reads point by reference, so it has to hold the cut of the state being offered.
    for (; point <= changes_.size(); ++point) {
        const std::string at = "a cut after " + std::to_string(point) + " of " +
                               std::to_string(changes_.size()) + " changes" +
                               (point > 0 ? " (the last " + Describe(point - 1) + ")" : "");
        std::vector<bool> dropped(changes_.size(), false);
        offer(Build(point, dropped, none, 0), at);
        const std::vector<std::size_t> pending = NotYetDurable(point);
        // Where many changes wait for their flush, some spread over them are left out alone; the
        // sample draws from all of them.
        const std::size_t alone = std::min(pending.size(), kAlonePerPoint);
        for (std::size_t n = 0; n < alone; ++n) {
            // Spreads the picks evenly: of 100 pending changes, 24 are taken at 0, 4, 8, 12, 16,
            // 20, 25 and so on up to 95. With 24 or fewer, each is taken once.
            const std::size_t left = pending[n * pending.size() / alone];
            dropped[left] = true;
            offer(Build(point, dropped, none, 0), at + ", without " + Describe(left));
            dropped[left] = false;
        }
        for (const std::size_t left : pending) dropped[left] = true;
        // With a single pending change, the loop above has already offered this state.
        if (pending.size() > 1)
            offer(Build(point, dropped, none, 0), at + ", without any change not flushed");
    }
    std::mt19937 random(seed);
    for (std::size_t n = 0; n < sampled && !changes_.empty(); ++n) {
        // The distribution needs a range that is not empty, which is why the loop does not run
        // without changes.
        point = std::uniform_int_distribution<std::size_t>(1, changes_.size())(random);
        std::vector<bool> dropped(changes_.size(), false);
        std::string how = "sample " + std::to_string(n) + " of seed " + std::to_string(seed) +
                          ": a cut after " + std::to_string(point) + " changes";
        std::vector<std::size_t> writes;
        for (const std::size_t left : NotYetDurable(point)) {
            dropped[left] = random() % 2 == 0;
            if (dropped[left]) how += ", without " + Describe(left);
            // Only a write that is both unflushed and kept can be torn; a flushed one is whole on
            // disk, and a dropped one has no sectors to keep.
            if (!dropped[left] && changes_[left].kind == Kind::Write) writes.push_back(left);
        }
        std::size_t torn = none;
        std::uint64_t kept = 0;
        if (!writes.empty()) {
            torn = writes[random() % writes.size()];
            kept = (std::uint64_t{random()} << 32) | random();
            how += ", " + Describe(torn) + " in part";
        }
        offer(Build(point, dropped, torn, kept), how);
    }
    return counts;
}

FolderFiles CrashStates::Whole() const {
    // A torn position of size() matches no change, so each write is applied whole and the empty
    // mask is not read.
    return Build(changes_.size(), std::vector<bool>(changes_.size(), false), changes_.size(), 0);
}

}  // namespace kp::test
