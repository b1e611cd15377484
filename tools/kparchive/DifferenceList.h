#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kp::tools {

// Differences between two archives: all of them counted, the first ones kept as text, so that
// what is held does not grow with the number of differences.
class DifferenceList {
  public:
    static constexpr std::size_t kListed = 40;

    enum class Kind {
        Unexplained,       // neither in the backup nor made by the conversion
        ConversionAbsent,  // as in the backup, where the conversion changes it
    };

    void Add(std::string line, Kind kind = Kind::Unexplained) {
        if (listed_.size() < kListed) listed_.push_back(std::move(line));
        ++count_;
        if (kind == Kind::ConversionAbsent) ++conversionAbsent_;
    }
    // Takes the other list's differences after this one's own.
    void Append(const DifferenceList& other) {
        for (const std::string& line : other.listed_) {
            if (listed_.size() < kListed) listed_.push_back(line);
        }
        count_ += other.count_;
        conversionAbsent_ += other.conversionAbsent_;
    }
    std::uint64_t Count() const { return count_; }
    // How many of them are changes of the conversion that the archive lacks.
    std::uint64_t ConversionAbsent() const { return conversionAbsent_; }
    const std::vector<std::string>& Listed() const { return listed_; }

  private:
    std::vector<std::string> listed_;
    std::uint64_t count_ = 0;
    std::uint64_t conversionAbsent_ = 0;
};

}  // namespace kp::tools
