#pragma once

#include <cstdint>
#include <string>

namespace kp::tools {

// A command's progress on standard error: on a terminal one line rewritten in place; elsewhere,
// when asked for, whole lines; otherwise nothing. The same line is never shown twice in a row.
// Each line is one write, so that a signal that cuts a write short leaves no piece of a line for
// what follows to be glued to.
class ConsoleLines {
  public:
    explicit ConsoleLines(bool asked);

    bool Shown() const { return shown_; }
    bool Terminal() const { return terminal_; }
    // On a terminal, puts the line in place of the open one; elsewhere, writes it whole.
    void Show(const std::string& line);
    // How far a step of a whole is, as "label: N%" of done bytes of total, or as "label: N di M"
    // of done items of total (of no known total when it is 0): on a terminal each time it moves;
    // elsewhere when the step begins and at each tenth of its whole.
    void ShowShare(const std::string& label, std::uint64_t done, std::uint64_t total);
    void ShowCount(const std::string& label, std::uint64_t done, std::uint64_t total);
    // Ends the line open on a terminal, so that what follows starts on a line of its own.
    void EndLine();

  private:
    // False when, off a terminal, the step of that label has already been shown in that tenth.
    bool NewTenth(const std::string& label, std::uint64_t tenth);

    bool terminal_;
    bool shown_;
    bool lineOpen_ = false;
    std::string last_;
    std::string tenthLabel_;
    std::uint64_t tenth_ = 0;
};

}  // namespace kp::tools
