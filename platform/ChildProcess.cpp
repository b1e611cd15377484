#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>

#include "platform/RunSignals.h"
#include "platform/SystemError.h"

namespace kp {
namespace {

// Writes every byte, across interrupted and partial writes.
bool WriteAll(int descriptor, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(descriptor, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Gathers the bytes the child writes and hands each whole message on: every message is its
// length in four bytes, then its bytes.
class MessageReader {
  public:
    explicit MessageReader(const std::function<void(std::string_view)>& receiver) : receiver_(receiver) {}

    // Reads what the pipe holds now; false once the child's end is closed.
    bool ReadAvailable(int descriptor) {
        char chunk[65536];
        for (;;) {
            const ssize_t got = read(descriptor, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return errno == EAGAIN;
            if (got == 0) return false;
            pending_.append(chunk, static_cast<std::size_t>(got));
            HandOn();
        }
    }

  private:
    void HandOn() {
        std::size_t at = 0;
        while (pending_.size() - at >= sizeof(std::uint32_t)) {
            std::uint32_t size = 0;
            std::memcpy(&size, pending_.data() + at, sizeof size);
            if (pending_.size() - at - sizeof size < size) break;
            if (receiver_) receiver_(std::string_view(pending_).substr(at + sizeof size, size));
            at += sizeof size + size;
        }
        pending_.erase(0, at);
    }

    const std::function<void(std::string_view)>& receiver_;
    std::string pending_;
};

// Reads the child's messages until it has ended, passing a signal noted meanwhile on to it, and
// returns its wait status.
int WaitForChild(pid_t child, int messages, const std::function<void(std::string_view)>& receiver) {
    MessageReader reader(receiver);
    // glibc 2.36 declares pidfd_open without C linkage for C++: the system call itself.
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    int wake = DeferredSignals::WakeDescriptor();
    bool reading = true;
    while (ended >= 0) {
        pollfd ready[3] = {{ended, POLLIN, 0}, {reading ? messages : -1, POLLIN, 0}, {wake, POLLIN, 0}};
        if (poll(ready, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready[1].revents != 0) reading = reader.ReadAvailable(messages);
        if (ready[0].revents != 0) break;
        if (ready[2].revents != 0) {
            // Readable once a signal has come to this process or to the child, which shares the
            // descriptor: either way the child is about to end.
            if (const int signal = DeferredSignals::Received()) kill(child, signal);
            wake = -1;
        }
    }
    if (ended >= 0) close(ended);
    // What the child wrote before it ended.
    if (reading) reader.ReadAvailable(messages);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// In the child: the work's exit status, once the child is sure to end with the thread that started
// it (a process killed).
int WorkInChild(pid_t parent, const std::function<int()>& work) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) return kChildWorkEscaped;
    try {
        return work();
    } catch (...) {
        return kChildWorkEscaped;
    }
}

// The signals that end a run: a child that must not end before its parent has let go of it
// ignores them.
constexpr int kRunSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE};

}  // namespace

bool ChildMessages::Send(std::string_view message) const {
    const auto size = static_cast<std::uint32_t>(message.size());
    std::string record(sizeof size, '\0');
    std::memcpy(record.data(), &size, sizeof size);
    record.append(message);
    return WriteAll(descriptor_, record.data(), record.size());
}

ChildEnd RunInChild(const std::function<int(const ChildMessages&)>& work,
                    const std::function<void(std::string_view)>& receiver) {
    int pipe[2] = {-1, -1};
    if (pipe2(pipe, O_CLOEXEC) != 0) RaiseSystemError("Impossibile avviare il processo di lettura", errno);
    std::cout << std::flush;
    std::cerr << std::flush;
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        const int error = errno;
        close(pipe[0]);
        close(pipe[1]);
        RaiseSystemError("Impossibile avviare il processo di lettura", error);
    }
    if (child == 0) {
        close(pipe[0]);
        // The work is this process's alone: it ends when this process does, however it ends.
        const int status = WorkInChild(parent, [&] { return work(ChildMessages(pipe[1])); });
        std::cout << std::flush;
        std::cerr << std::flush;
        _exit(status);
    }
    close(pipe[1]);
    // Read without blocking, so that the wait also sees the child's end and the signals.
    fcntl(pipe[0], F_SETFL, fcntl(pipe[0], F_GETFL) | O_NONBLOCK);
    const int status = WaitForChild(child, pipe[0], receiver);
    close(pipe[0]);
    if (WIFEXITED(status)) return {true, WEXITSTATUS(status)};
    return {false, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

BackgroundChild::BackgroundChild(const std::function<int()>& work) {
    // No signal is handled in the child before it ignores them: a handler of this process would
    // run there on the child's copy of this process's state.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t parent = getpid();
    child_ = fork();
    if (child_ == 0) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        for (const int signal : kRunSignals) sigaction(signal, &ignore, nullptr);
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        _exit(WorkInChild(parent, work));
    }
    const int error = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (child_ < 0) RaiseSystemError("Impossibile avviare un processo di lavoro", error);
}

BackgroundChild::~BackgroundChild() {
    if (child_ < 0) return;
    kill(child_, SIGKILL);
    Wait();
}

std::optional<int> BackgroundChild::Wait() {
    if (child_ < 0) return std::nullopt;
    int status = 0;
    pid_t ended;
    while ((ended = waitpid(child_, &status, 0)) < 0 && errno == EINTR) {
    }
    child_ = -1;
    if (ended < 0 || !WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

}  // namespace kp
