/*
 * Writes progress to standard error, choosing once, at construction, between rewriting one
 * terminal line, printing whole lines and staying silent.
 */
#include "tools/kparchive/ConsoleLines.h"

#include <unistd.h>

#include <iostream>

namespace kp::tools {

ConsoleLines::ConsoleLines(bool asked) : terminal_(isatty(STDERR_FILENO) != 0), shown_(asked || terminal_) {}

void ConsoleLines::Show(const std::string& line) {
    if (!shown_) return;
    if (!terminal_) {
        std::cerr << line + "\n" << std::flush;
        return;
    }
    // The carriage return goes back to the line's start and the escape sequence erases the rest,
    // so a shorter text leaves no tail of a longer one.
    std::cerr << "\r" + line + "\x1b[K" << std::flush;
    lineOpen_ = true;
}

void ConsoleLines::EndLine() {
    if (lineOpen_) std::cerr << "\n" << std::flush;
    lineOpen_ = false;
}

}  // namespace kp::tools
