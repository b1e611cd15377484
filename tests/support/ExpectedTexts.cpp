/*
 * Turns the text of texts.txt into a map from each name to its entries, and hands the values out
 * in the form the caller asks for. SplitEntries cuts the content into raw entries, then Parse
 * reads each value from left to right into fields and pieces, in the file's order, since a word
 * can name only an entry already stored. Joined fills in the parts at lookup, not while parsing.
 * Parse checks each field, so that the lookups can rely on a number being the single piece of its
 * field.
 */
#include "tests/support/ExpectedTexts.h"

#include <cctype>
#include <stdexcept>
#include <utility>

#include "tests/support/Files.h"

namespace kp::test {
namespace {

[[noreturn]] void Refuse(int line, const std::string& what) {
    throw std::runtime_error("texts.txt, line " + std::to_string(line) + ": " + what);
}

// The cast keeps bytes above 127, as in a UTF-8 accented letter, from reaching isalnum as negative
// values, for which its behaviour is undefined.
bool IsNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
}

// A minus sign counts only in front of at least one digit: "-1" is a number, while "-" and "1-2"
// are not and are looked up as names.
bool IsNumber(const std::string& word) {
    const std::size_t digits = word.rfind('-', 0) == 0 ? 1 : 0;
    if (word.size() == digits) return false;
    for (std::size_t i = digits; i < word.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(word[i]))) return false;
    }
    return true;
}

// One entry as read: its name, its value's text and the line on which it starts.
struct RawEntry {
    std::string name;
    std::string value;
    int line;
};

std::vector<RawEntry> SplitEntries(const std::string& content) {
    std::vector<RawEntry> entries;
    bool open = false;
    int number = 0;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        const std::string line = content.substr(start, end - start);
        start = end + 1;
        ++number;
        // A file saved with CR LF line ends is refused here, because the split at LF would leave
        // the CR at the end of the line.
        if (line.find('\r') != std::string::npos) Refuse(number, "a carriage return; write CR instead");
        const std::size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos || line[first] == '#') {
            open = false;
        } else if (first > 0) {
            if (!open) Refuse(number, "an indented line that carries on no entry");
            // The space keeps the last word of one line and the first of the next apart: CR
            // followed by an indented LF gives "CR LF", not the single word "CRLF".
            entries.back().value += " " + line.substr(first);
        } else {
            std::size_t nameEnd = 0;
            while (nameEnd < line.size() && IsNameCharacter(line[nameEnd])) ++nameEnd;
            const std::size_t equals = line.find_first_not_of(' ', nameEnd);
            if (nameEnd == 0 || equals == std::string::npos || line[equals] != '=')
                Refuse(number, "no \"name =\" at the start of the entry");
            entries.push_back({line.substr(0, nameEnd), line.substr(equals + 1), number});
            open = true;
        }
    }
    return entries;
}

}  // namespace

ExpectedTexts ExpectedTexts::Parse(const std::string& content) {
    ExpectedTexts texts;
    for (const RawEntry& raw : SplitEntries(content)) {
        Entry entry(1);
        const std::string& value = raw.value;
        std::size_t at = 0;
        while (at < value.size()) {
            const char c = value[at];
            // Taken anew at each step, because emplace_back below may move the fields and leave an
            // older reference dangling.
            Field& field = entry.back();
            if (c == ' ') {
                ++at;
            } else if (c == '|') {
                // A bar inside quotes never gets here, since the quote branch jumps past its
                // closing mark: "b|c" is one piece.
                entry.emplace_back();
                ++at;
            } else if (c == '"' || c == '<') {
                const char close = c == '"' ? '"' : '>';
                const std::size_t end = value.find(close, at + 1);
                if (end == std::string::npos) Refuse(raw.line, std::string("no closing ") + close);
                // The first closing mark ends the piece, so a quoted text cannot hold a double
                // quote itself; QUOTE stands for it. An empty pair of quotes gives an empty piece,
                // which still counts as a piece in the checks below.
                field.pieces.push_back({value.substr(at + 1, end - at - 1), c == '<'});
                at = end + 1;
            } else {
                std::size_t end = at;
                while (end < value.size() && IsNameCharacter(value[end])) ++end;
                if (end == at) Refuse(raw.line, std::string("unexpected '") + c + "'");
                const std::string word = value.substr(at, end - at);
                at = end;
                if (word == "CR") {
                    field.pieces.push_back({"\r"});
                } else if (word == "LF") {
                    field.pieces.push_back({"\n"});
                } else if (word == "QUOTE") {
                    field.pieces.push_back({"\""});
                } else if (IsNumber(word)) {
                    // Catches a number after a piece, as in "testo" 3; the reverse order, 3
                    // "testo", passes here and is caught once the value has been read.
                    if (!field.pieces.empty()) Refuse(raw.line, "a number among the pieces of a text");
                    field.pieces.push_back({word});
                    field.number = true;
                } else {
                    // The current entry is not in the map yet, so its first use of a name cannot
                    // mean itself. The pieces are copied with their parts still open, so a <path>
                    // in the shared text has to be filled in by whoever looks up this entry.
                    const auto found = texts.entries_.find(word);
                    if (found == texts.entries_.end() || found->second.size() != 1 ||
                        found->second[0].size() != 1 || found->second[0][0].number)
                        Refuse(raw.line, "\"" + word + "\" names no text given further up");
                    const auto& pieces = found->second[0][0].pieces;
                    field.pieces.insert(field.pieces.end(), pieces.begin(), pieces.end());
                }
            }
        }
        for (const Field& field : entry) {
            // Reached by a missing value, two bars in a row or a bar at the end.
            if (field.pieces.empty()) Refuse(raw.line, "an empty field");
            if (field.number && field.pieces.size() != 1)
                Refuse(raw.line, "a number among the pieces of a text");
        }
        texts.entries_[raw.name].push_back(std::move(entry));
    }
    return texts;
}

const std::vector<ExpectedTexts::Entry>& ExpectedTexts::All(const std::string& name) const {
    const auto found = entries_.find(name);
    if (found == entries_.end()) throw std::runtime_error("texts.txt has no entry \"" + name + "\"");
    return found->second;
}

const ExpectedTexts::Entry& ExpectedTexts::Single(const std::string& name) const {
    const auto& all = All(name);
    if (all.size() != 1) throw std::runtime_error("texts.txt has \"" + name + "\" more than once");
    return all[0];
}

std::string ExpectedTexts::Joined(const std::string& name, const Field& field, const Fill& fill) {
    std::string text;
    for (const Piece& piece : field.pieces) {
        if (!piece.fillIn) {
            text += piece.text;
            continue;
        }
        const auto part = fill.find(piece.text);
        if (part == fill.end())
            throw std::runtime_error("\"" + name + "\" needs <" + piece.text + "> filled in");
        text += part->second;
    }
    return text;
}

std::string ExpectedTexts::Text(const std::string& name, const Fill& fill) const {
    const Entry& entry = Single(name);
    if (entry.size() != 1 || entry[0].number)
        throw std::runtime_error("\"" + name + "\" in texts.txt is not one text");
    return Joined(name, entry[0], fill);
}

long ExpectedTexts::Number(const std::string& name) const {
    const std::vector<long> numbers = Numbers(name);
    if (numbers.size() != 1) throw std::runtime_error("\"" + name + "\" in texts.txt is not one number");
    return numbers[0];
}

std::vector<long> ExpectedTexts::Numbers(const std::string& name) const {
    std::vector<long> numbers;
    for (const Field& field : Single(name)) {
        if (!field.number) throw std::runtime_error("\"" + name + "\" in texts.txt holds a text");
        numbers.push_back(std::stol(field.pieces[0].text));
    }
    return numbers;
}

std::vector<std::vector<std::string>> ExpectedTexts::Rows(const std::string& name) const {
    std::vector<std::vector<std::string>> rows;
    for (const Entry& entry : All(name)) {
        std::vector<std::string> row;
        for (const Field& field : entry) row.push_back(Joined(name, field, {}));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::string> ExpectedTexts::Texts(const std::string& name) const {
    std::vector<std::string> texts;
    for (const auto& row : Rows(name)) {
        if (row.size() != 1) throw std::runtime_error("\"" + name + "\" in texts.txt has several fields");
        texts.push_back(row[0]);
    }
    return texts;
}

const ExpectedTexts& Expected() {
    // Built on the first call and kept until the program ends; if the lambda throws, nothing is
    // stored and the next call tries again.
    static const ExpectedTexts texts = [] {
        const std::string content = ReadFile(KP_EXPECTED_TEXTS_FILE);
        if (content.empty()) throw std::runtime_error("cannot read " KP_EXPECTED_TEXTS_FILE);
        return ExpectedTexts::Parse(content);
    }();
    return texts;
}

std::string AsShown(const std::string& text) {
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Skips the CR, so that the LF after it is what gets appended; a CR without an LF is kept.
        // At the last character compare sees just one and cannot match.
        if (text.compare(i, 2, "\r\n") == 0) ++i;
        shown += text[i];
    }
    return shown;
}

}  // namespace kp::test
