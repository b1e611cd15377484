#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kp::tools {

enum ExitStatus : int { kExitSuccess = 0, kExitFailed = 1, kExitBadInput = 2 };

// Bad usage: shown with the usage text; exit status 2.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Input that a command refuses, such as a file that is not an archive: exit status 2.
class InputRefused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct OptionSpec {
    std::string_view name;
    bool takesValue;
};

// The arguments of one command: its paths and its options, each option at most once.
class CommandLine {
  public:
    // Raises UsageError for an option the command does not know, a missing value or a repeated option.
    CommandLine(const std::vector<std::string>& arguments, const std::vector<OptionSpec>& options);

    // The one path the command works on; raises UsageError when there is none or more than one.
    const std::string& Path() const;
    bool Has(std::string_view option) const { return values_.count(std::string(option)) != 0; }
    std::optional<std::string> Value(std::string_view option) const;
    // The option's whole number, from minimum to maximum; fallback when it is not given.
    long Number(std::string_view option, long minimum, long maximum, long fallback) const;

  private:
    std::vector<std::string> paths_;
    std::map<std::string, std::string> values_;
};

// A name or a path as messages show it.
std::string Quoted(std::string_view text);

}  // namespace kp::tools
