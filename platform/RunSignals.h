#pragma once

namespace kp {

// Carries a signal that ends the run early (SIGTERM, SIGINT, SIGHUP or SIGPIPE) from the statement where
// the run learns of it to the run's end. Not a std::exception, so that no statement's error
// mode can swallow it.
class Interrupted {
  public:
    explicit Interrupted(int signal) : signal_(signal) {}
    int Signal() const { return signal_; }

  private:
    int signal_;
};

// While one lives, SIGTERM, SIGINT, SIGHUP and SIGPIPE (a closed terminal, a logout, Ctrl+C, an
// output whose reader went away, as `| head` does) do not end the process at once: they are noted, the run
// learns of the first one at its next statement and undoes what it began, and the signal then ends the
// process as it would have. A signal that the process ignored when the first one was made (nohup) stays
// ignored. Any number may live at once, in any threads; the handlers are the process's while at least one
// does.
class DeferredSignals {
  public:
    DeferredSignals();
    // Gives the handlers back when it is the last one; then raises the signal noted, if any, so
    // that it ends the process.
    ~DeferredSignals();
    DeferredSignals(const DeferredSignals&) = delete;
    DeferredSignals& operator=(const DeferredSignals&) = delete;

    // The signal noted; 0 when none came.
    static int Received();
    // Raises Interrupted when a signal came.
    static void ThrowIfReceived();
    // A descriptor that becomes readable when a signal comes, for a wait that must end then.
    static int WakeDescriptor();
};

}  // namespace kp
