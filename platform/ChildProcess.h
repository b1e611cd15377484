#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kp {

// What the child sends back, in the child: each message is written whole to the pipe that the
// parent reads, in the order sent.
class ChildMessages {
  public:
    explicit ChildMessages(int descriptor) : descriptor_(descriptor) {}
    // Sends one message; false when the parent no longer reads.
    bool Send(std::string_view message) const;

  private:
    int descriptor_;
};

// How the child ended.
struct ChildEnd {
    bool exited = false;  // by itself, with an exit status; otherwise a signal ended it
    int status = 0;       // the exit status, or the signal that ended it

    bool ExitedWith(int code) const { return exited && status == code; }
};

// The exit status of a child whose work let an exception out.
inline constexpr int kChildWorkEscaped = 125;

// Runs the work in a forked child process, where a crash, a loop that a signal ends or memory run
// out cannot take this process down, and returns once the child has ended. The child's exit
// status is what the work returns. Each message the child sends is handed to the receiver, in
// this process, while the child runs. When one of the DeferredSignals comes to this process
// meanwhile, it is passed on to the child, which (having inherited them) stops at its next
// check; the caller then learns of the signal from DeferredSignals::Received. The child is
// killed when the thread that started it ends, should it end first (a process killed). Raises
// ErrorNumber::FileError when the child cannot be started.
ChildEnd RunInChild(const std::function<int(const ChildMessages&)>& work,
                    const std::function<void(std::string_view)>& receiver = {});

// Work begun in a forked child process while this process goes on: the memory the work takes is
// the child's, so that neither its allocation nor a copy of this process made meanwhile slows
// this process's other threads. Its outcome is the exit status that the work returns. The child
// ignores the DeferredSignals, which are this process's to handle, and never outlives the object
// nor the thread that began it: what it is still doing then is stopped.
class BackgroundChild {
  public:
    // Raises ErrorNumber::FileError when the child cannot be started.
    explicit BackgroundChild(const std::function<int()>& work);
    // Kills the child if it is still working, and waits for its end.
    ~BackgroundChild();
    BackgroundChild(const BackgroundChild&) = delete;
    BackgroundChild& operator=(const BackgroundChild&) = delete;

    // Waits for the child's end: the exit status of its work, none when a signal ended it. Once;
    // none afterwards.
    std::optional<int> Wait();

  private:
    pid_t child_ = -1;
};

}  // namespace kp
