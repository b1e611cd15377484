#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/MessageBox.h"

namespace kp::test {

// The texts that the system must show and send, as tests/expected/texts.txt writes them down by
// hand. Every lookup of a name the file does not hold, or in a form it does not have, raises
// std::runtime_error, so that the test fails.
class ExpectedTexts {
  public:
    // Parts of a text that the test fills in, by the name written between < and >.
    using Fill = std::map<std::string, std::string>;

    // Reads the whole file; raises on anything it does not understand.
    static ExpectedTexts Parse(const std::string& content);

    // The one text of a single entry, every part filled in.
    std::string Text(const std::string& name, const Fill& fill = {}) const;
    // The one whole number of a single entry.
    long Number(const std::string& name) const;
    // The fields of a single entry, each a whole number.
    std::vector<long> Numbers(const std::string& name) const;
    // Every entry of that name, in the file's order, each as its fields; a number is written in
    // decimal digits.
    std::vector<std::vector<std::string>> Rows(const std::string& name) const;
    // Every entry of that name, in the file's order, each one text.
    std::vector<std::string> Texts(const std::string& name) const;

  private:
    struct Piece {
        std::string text;
        bool fillIn = false;  // text is then the name of the part
    };
    struct Field {
        std::vector<Piece> pieces;
        bool number = false;
    };
    using Entry = std::vector<Field>;

    const Entry& Single(const std::string& name) const;
    const std::vector<Entry>& All(const std::string& name) const;
    static std::string Joined(const std::string& name, const Field& field, const Fill& fill);

    std::map<std::string, std::vector<Entry>> entries_;
};

// The file of this source tree, read once.
const ExpectedTexts& Expected();

// The style of a message box, written beside its text under the text's name and ".style".
inline MessageStyle ExpectedStyle(const std::string& message) {
    return static_cast<MessageStyle>(Expected().Number(message + ".style"));
}

// A text as the windows and the terminal show it: each CR LF is one line break.
std::string AsShown(const std::string& text);

}  // namespace kp::test
