/*
 * Writes progress to standard error: ShowShare and ShowCount build the text, NewTenth thins it out
 * off a terminal, and Show drops repeats and writes the rest, leaving a terminal's line open until
 * EndLine.
 */
#include "tools/kparchive/ConsoleLines.h"

#include <unistd.h>

#include <iostream>

namespace kp::tools {

ConsoleLines::ConsoleLines(bool asked) : terminal_(isatty(STDERR_FILENO) != 0), shown_(asked || terminal_) {}

void ConsoleLines::Show(const std::string& line) {
    if (!shown_ || line == last_) return;
    last_ = line;
    if (!terminal_) {
        std::cerr << line + "\n" << std::flush;
        return;
    }
    // The escape sequence erases what a longer previous line would leave to the right of this one.
    std::cerr << "\r" + line + "\x1b[K" << std::flush;
    lineOpen_ = true;
}

bool ConsoleLines::NewTenth(const std::string& label, std::uint64_t tenth) {
    if (terminal_) return true;
    if (label == tenthLabel_ && tenth == tenth_) return false;
    tenthLabel_ = label;
    tenth_ = tenth;
    return true;
}

void ConsoleLines::ShowShare(const std::string& label, std::uint64_t done, std::uint64_t total) {
    const std::uint64_t percent = total == 0 ? 100 : done * 100 / total;
    // Off a terminal, 47 of 100 falls in tenth 4 and shows as 40%.
    if (NewTenth(label, percent / 10))
        Show(label + ": " + std::to_string(terminal_ ? percent : percent / 10 * 10) + "%");
}

void ConsoleLines::ShowCount(const std::string& label, std::uint64_t done, std::uint64_t total) {
    // With no known total, each new count stands as its own tenth.
    if (!NewTenth(label, total == 0 ? done : done * 10 / total)) return;
    Show(label + ": " + std::to_string(done) + (total == 0 ? "" : " di " + std::to_string(total)));
}

void ConsoleLines::EndLine() {
    if (lineOpen_) std::cerr << "\n" << std::flush;
    lineOpen_ = false;
}

}  // namespace kp::tools
