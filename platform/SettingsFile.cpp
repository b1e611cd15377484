#include "platform/SettingsFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/Error.h"
#include "platform/Quoted.h"
#include "platform/SystemError.h"

namespace kp {
namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr const char* kSectionBeforeAny = "General";

[[noreturn]] void RaiseUnreadable(const std::string& fileName, const std::string& reason) {
    throw Error(ErrorNumber::FileError, "Impossibile leggere le impostazioni del prodotto dal file " +
                                            Quoted(fileName) + ": " + reason + ".");
}

// The result points into the caller's characters and must not outlive them; a text of blanks alone
// gives an empty view.
std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// True when the line is UTF-8 text without control characters other than tabs.
bool IsText(std::string_view line) {
    for (std::size_t i = 0; i < line.size();) {
        const auto lead = static_cast<unsigned char>(line[i]);
        std::size_t length = 1;
        char32_t code = lead;
        if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07u;
        } else if (lead >= 0xE0) {
            length = 3;
            code = lead & 0x0Fu;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1Fu;
        } else if (lead >= 0x80) {
            return false;
        }
        // A character cut short by the end of the line is refused before its missing bytes are
        // read.
        if (i + length > line.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(line[i + k]);
            if ((next & 0xC0u) != 0x80u) return false;
            // Each following byte adds six bits: 0xC3 0xA9 starts as 3 and becomes 3 * 64 + 0x29 =
            // 0xE9, "é".
            code = (code << 6) | (next & 0x3Fu);
        }
        // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
        constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
        if ((code < 0x20 && code != '\t') || code == 0x7F) return false;
        i += length;
    }
    return true;
}

// Trimming comes before the quotes are removed, so blanks inside them survive. The length test
// keeps a lone quote as it is.
std::string ValueOf(std::string_view text) {
    std::string_view value = Trimmed(text);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

}  // namespace

SettingsFile SettingsFile::Read(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only a file that does not exist counts as having no settings; any other failure to open
        // raises.
        if (errno == ENOENT) return {};
        RaiseUnreadable(path, SystemErrorText(errno));
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Kept before close, which may change errno.
            const int error = errno;
            ::close(fd);
            RaiseUnreadable(path, SystemErrorText(error));
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return Parse(text, path);
}

SettingsFile SettingsFile::Parse(const std::string& text, const std::string& fileName) {
    SettingsFile file;
    std::string_view rest(text);
    // Left in place, the mark would join the first line, and a section there would no longer begin
    // with "[".
    if (rest.substr(0, kByteOrderMark.size()) == kByteOrderMark) rest.remove_prefix(kByteOrderMark.size());
    std::string section = kSectionBeforeAny;
    for (long number = 1; !rest.empty(); ++number) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // Without this, IsText would refuse lines ending in CR LF, since CR is a control
        // character.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        const std::string where = "la riga " + std::to_string(number);
        if (!IsText(line)) RaiseUnreadable(fileName, where + " non è testo UTF-8");
        const std::string_view content = Trimmed(line);
        if (content.empty() || content.front() == ';' || content.front() == '#') continue;
        // A lone "[" does not pass, as its last character is not "]", so the length less 2 below
        // cannot wrap around.
        if (content.front() == '[' && content.back() == ']') {
            section = std::string(Trimmed(content.substr(1, content.size() - 2)));
            if (section.empty()) RaiseUnreadable(fileName, where + " non dà il nome della sezione tra [ e ]");
            continue;
        }
        // Splitting at the first "=" makes "a=b=c" the key "a" with the value "b=c".
        const std::size_t equals = content.find('=');
        if (equals == std::string_view::npos) {
            RaiseUnreadable(fileName, where + " non è né una sezione [nome] né un'impostazione nome=valore");
        }
        const std::string key(Trimmed(content.substr(0, equals)));
        if (key.empty())
            RaiseUnreadable(fileName, where + " non ha il nome dell'impostazione prima di \"=\"");
        file.values_[{section, key}] = ValueOf(content.substr(equals + 1));
    }
    return file;
}

// Names match byte for byte, so case counts. No value means the key is absent, while a key written
// with nothing after "=" gives an empty text.
std::optional<std::string> SettingsFile::Value(const std::string& section, const std::string& key) const {
    auto found = values_.find({section, key});
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

}  // namespace kp
