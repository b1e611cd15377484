#include "tools/kparchive/CommandLine.h"

#include <algorithm>
#include <charconv>

namespace kp::tools {

CommandLine::CommandLine(const std::vector<std::string>& arguments, const std::vector<OptionSpec>& options) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.rfind("--", 0) != 0) {
            paths_.push_back(argument);
            continue;
        }
        auto spec = std::find_if(options.begin(), options.end(),
                                 [&](const OptionSpec& option) { return option.name == argument; });
        if (spec == options.end()) throw UsageError("Opzione sconosciuta: " + Quoted(argument) + ".");
        if (Has(argument)) throw UsageError("L'opzione " + Quoted(argument) + " è ripetuta.");
        std::string value;
        if (spec->takesValue) {
            if (i + 1 == arguments.size())
                throw UsageError("Manca il valore dell'opzione " + Quoted(argument) + ".");
            value = arguments[++i];
        }
        values_[argument] = value;
    }
}

const std::string& CommandLine::Path() const {
    if (paths_.empty()) throw UsageError("Manca il percorso dell'archivio.");
    if (paths_.size() > 1) throw UsageError("Argomento in più: " + Quoted(paths_[1]) + ".");
    return paths_.front();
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
    if (error != std::errc() || end != text->data() + text->size() || number < minimum || number > maximum) {
        throw UsageError("Valore non valido per l'opzione " + Quoted(option) + ": " + Quoted(*text) +
                         " (atteso un numero intero da " + std::to_string(minimum) + " a " +
                         std::to_string(maximum) + ").");
    }
    return number;
}

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

}  // namespace kp::tools
