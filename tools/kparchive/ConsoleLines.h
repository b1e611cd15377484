#pragma once

#include <string>

namespace kp::tools {

// A command's progress on standard error: on a terminal one line rewritten in place; elsewhere,
// when asked for, whole lines; otherwise nothing. Each line is one write, so that a signal that
// cuts a write short leaves no piece of a line for what follows to be glued to.
class ConsoleLines {
  public:
    explicit ConsoleLines(bool asked);

    bool Shown() const { return shown_; }
    bool Terminal() const { return terminal_; }
    // On a terminal, puts the line in place of the open one; elsewhere, writes it whole.
    void Show(const std::string& line);
    // Ends the line open on a terminal, so that what follows starts on a line of its own.
    void EndLine();

  private:
    bool terminal_;
    bool shown_;
    bool lineOpen_ = false;
};

}  // namespace kp::tools
