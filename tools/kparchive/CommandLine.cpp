/*
 * Splits a command's arguments into paths and option values in the constructor, checked against
 * the option list the command passes; the other methods answer from those two collections. How
 * many paths are allowed, and which numbers, is not known while parsing: the paths are checked
 * when a command asks for them through Path, OptionalPath or Paths, and a number when it calls
 * Number.
 */
#include "tools/kparchive/CommandLine.h"

#include "platform/Quoted.h"

#include <algorithm>
#include <charconv>

namespace kp::tools {
namespace {

constexpr std::string_view kEndOfOptions = "--";

bool IsOption(const std::string& argument) {
    // A lone "-" and an empty argument are too short to be options and so become paths; Paths
    // later refuses the empty one.
    return argument.size() > 1 && argument.front() == '-';
}

}  // namespace

CommandLine::CommandLine(const std::vector<std::string>& arguments, const std::vector<OptionSpec>& options) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == kEndOfOptions) {
            paths_.insert(paths_.end(), arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                          arguments.end());
            break;
        }
        if (!IsOption(argument)) {
            paths_.push_back(argument);
            continue;
        }
        const std::size_t equals = argument.find('=');
        // Without "=", equals is npos and substr yields the whole argument, so name is right for
        // both forms.
        const std::string name = argument.substr(0, equals);
        auto spec = std::find_if(options.begin(), options.end(),
                                 [&](const OptionSpec& option) { return option.name == name; });
        if (spec == options.end()) throw UsageError("Opzione sconosciuta: " + Quoted(name) + ".");
        if (Has(name)) throw UsageError("L'opzione " + Quoted(name) + " è ripetuta.");
        std::string value;
        if (!spec->takesValue && equals != std::string::npos)
            throw UsageError("L'opzione " + Quoted(name) + " non vuole un valore.");
        if (spec->takesValue && equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (spec->takesValue) {
            if (i + 1 == arguments.size())
                throw UsageError("Manca il valore dell'opzione " + Quoted(name) + ".");
            // The next argument is taken as it stands, even if it begins with "-" or is "--"
            // itself. Advancing i keeps the loop from reading it again as an option or a path.
            value = arguments[++i];
        }
        // An option without a value is stored with an empty one, since Has, and with it the check
        // for repeats, looks for the name here.
        values_[name] = value;
    }
}

const std::string& CommandLine::Path() const {
    return Paths(1, 1).front();
}

const std::vector<std::string>& CommandLine::Paths(std::size_t minimum, std::size_t maximum) const {
    if (paths_.size() < minimum) throw UsageError("Manca il percorso dell'archivio.");
    // The index is the first path beyond the limit: with maximum 1 and two paths, the message
    // names the second.
    if (paths_.size() > maximum) throw UsageError("Argomento in più: " + Quoted(paths_[maximum]) + ".");
    for (const std::string& path : paths_) {
        if (path.empty())
            throw InputRefused("Il percorso dell'archivio è vuoto: nessun file ha questo nome.");
    }
    return paths_;
}

std::optional<std::string> CommandLine::OptionalPath() const {
    if (paths_.empty()) return std::nullopt;
    return Path();
}

std::optional<std::string> CommandLine::Value(std::string_view option) const {
    auto found = values_.find(std::string(option));
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

long CommandLine::Number(std::string_view option, long minimum, long maximum, long fallback) const {
    std::optional<std::string> text = Value(option);
    if (!text) return fallback;
    long number = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), number);
    // The parse stops at the first character that is no part of a number: "12x" gives 12 with end
    // before the "x", so end must be compared too. Empty or overflowing text sets error. The
    // fallback returned above is not held to the range.
    if (error != std::errc() || end != text->data() + text->size() || number < minimum || number > maximum) {
        throw UsageError("Valore non valido per l'opzione " + Quoted(option) + ": " + Quoted(*text) +
                         " (atteso un numero intero da " + std::to_string(minimum) + " a " +
                         std::to_string(maximum) + ").");
    }
    return number;
}

bool AsksForHelp(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        // The raw arguments are searched without an option list, so "-h" is found even where it
        // would be another option's value.
        if (argument == kEndOfOptions) return false;
        if (argument == "-h" || argument == "--help") return true;
    }
    return false;
}

}  // namespace kp::tools
