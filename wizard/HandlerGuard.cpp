#include "wizard/HandlerGuard.h"

#include <cstdlib>
#include <exception>
#include <string>

namespace kp {
namespace {

std::string DescriptionOfCurrentError() {
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "Errore imprevisto.";
    }
}

}  // namespace

void RunHandler(MessageBox& messages, const std::function<void()>& handler) noexcept {
    try {
        handler();
        return;
    } catch (...) {
        const std::string description = DescriptionOfCurrentError();
        // A box that cannot be shown still ends the program.
        try {
            messages.Show(description, MessageStyle::Critical);
        } catch (...) {
        }
    }
    // Ends without unwinding Qt: the event loops and the handler below this one must not resume.
    std::_Exit(EXIT_FAILURE);
}

}  // namespace kp
