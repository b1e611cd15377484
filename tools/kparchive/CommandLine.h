#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kp::tools {

enum ExitStatus : int { kExitSuccess = 0, kExitFailed = 1, kExitBadInput = 2 };

// Bad usage: shown with the usage of the command used; exit status 2.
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

// The arguments of one command: its paths and its options, each option at most once. An
// argument that begins with "-" is an option, given as "--name", "--name value" or
// "--name=value"; after "--" every argument is a path.
class CommandLine {
  public:
    // Raises UsageError for an option the command does not know, a missing or unwanted value or
    // a repeated option.
    CommandLine(const std::vector<std::string>& arguments, const std::vector<OptionSpec>& options);

    // The one path the command works on; raises UsageError when there is none or more than one,
    // and InputRefused when it is empty.
    const std::string& Path() const;
    // The path, if one is given; raises as Path() does otherwise.
    std::optional<std::string> OptionalPath() const;
    // The paths the command works on, from minimum to maximum of them; raises as Path() does
    // otherwise.
    const std::vector<std::string>& Paths(std::size_t minimum, std::size_t maximum) const;
    bool Has(std::string_view option) const { return values_.count(std::string(option)) != 0; }
    std::optional<std::string> Value(std::string_view option) const;
    // The option's whole number, from minimum to maximum; fallback when it is not given.
    long Number(std::string_view option, long minimum, long maximum, long fallback) const;

  private:
    std::vector<std::string> paths_;
    std::map<std::string, std::string> values_;
};

// True when the arguments, before any "--", ask for help with "-h" or "--help".
bool AsksForHelp(const std::vector<std::string>& arguments);

}  // namespace kp::tools
