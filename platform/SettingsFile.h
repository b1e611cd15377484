#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace kp {

// The product's settings as an administrator writes them, in an INI file of UTF-8 text:
// - a line "[name]" starts the section of that name; lines before any section belong to
//   section "General";
// - a line "key=value" holds a setting: the key is the text before the first "=", the value
//   the text after it to the end of the line, both without the blanks (spaces and tabs) around
//   them; a value standing whole between double quotes loses those two quotes. Nothing else
//   changes a value: commas, semicolons, backslashes and inner quotes are kept as written;
// - blank lines and lines that begin with ";" or "#" are ignored; a key given twice keeps the
//   last value.
// Any other line makes the file unreadable: no setting is taken from a file only partly
// understood.
class SettingsFile {
  public:
    using Values = std::map<std::pair<std::string, std::string>, std::string>;

    // The settings in the file at path; none when there is no file. Raises
    // ErrorNumber::FileError naming the file and the reason when it exists but cannot be read
    // or a line of it cannot be understood.
    static SettingsFile Read(const std::string& path);

    // The settings in text, the content of the file named fileName.
    static SettingsFile Parse(const std::string& text, const std::string& fileName);

    std::optional<std::string> Value(const std::string& section, const std::string& key) const;

    // Every setting, by section and key.
    const Values& All() const { return values_; }

  private:
    Values values_;
};

}  // namespace kp
