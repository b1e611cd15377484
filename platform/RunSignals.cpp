#include "platform/RunSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace kp {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE};

std::atomic<int> received{0};
// Written to by the handler; created once and kept for the life of the process.
int wake[2] = {-1, -1};

std::mutex users;
int userCount = 0;
struct sigaction previous[std::size(kSignals)];

void Note(int signal) {
    int expected = 0;
    // The exchange succeeds only from 0, so SIGINT followed by SIGTERM leaves SIGINT stored.
    received.compare_exchange_strong(expected, signal);
    const char byte = 1;
    // A signal handler may call write, and the pipe does not block, so a full one cannot hang it.
    const ssize_t written = wake[1] >= 0 ? write(wake[1], &byte, 1) : 0;
    static_cast<void>(written);
}

}  // namespace

DeferredSignals::DeferredSignals() {
    const std::lock_guard lock(users);
    if (userCount++ > 0) return;
    if (wake[0] < 0 && pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) wake[0] = wake[1] = -1;
    received = 0;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        sigaction(kSignals[i], nullptr, &previous[i]);
        if (previous[i].sa_handler == SIG_IGN) continue;
        struct sigaction noting {};
        noting.sa_handler = Note;
        sigemptyset(&noting.sa_mask);
        sigaction(kSignals[i], &noting, nullptr);
    }
}

DeferredSignals::~DeferredSignals() {
    int signal = 0;
    {
        const std::lock_guard lock(users);
        if (--userCount > 0) return;
        for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &previous[i], nullptr);
        signal = received.exchange(0);
        char drained[64];
        while (wake[0] >= 0 && read(wake[0], drained, sizeof drained) > 0) {
        }
    }
    // Raised only once the former handlers are back; before that, Note would merely store it
    // again.
    if (signal != 0) raise(signal);
}

int DeferredSignals::Received() {
    return received;
}

void DeferredSignals::ThrowIfReceived() {
    if (const int signal = received) throw Interrupted(signal);
}

int DeferredSignals::WakeDescriptor() {
    return wake[0];
}

}  // namespace kp
