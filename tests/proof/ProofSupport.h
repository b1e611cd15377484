#pragma once

#include <signal.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bag/WizardData.h"
#include "conversion/ConversionProgress.h"
#include "tests/support/Files.h"
#include "tests/support/TemporaryFolder.h"

namespace kp::test {

using conversion::ConversionProgress;

// How a child process ended, with everything it printed.
struct ChildOutcome {
    bool exited = false;  // false: ended by a signal
    int status = -1;      // the exit status, or the signal
    std::string out;
    std::string err;
};

// A program run as a child with its standard streams on pipes, read line by line as it runs. Each
// write of the child to its standard error waits until its previous one there has been read: a
// test that stops reading after a line holds the child at its next line at the latest. A child that
// prints nothing for two minutes while the test waits for its output is killed with every process
// it started, and the wait raises, saying what it waited for.
class ChildProcess {
  public:
    enum class Stream { Out, Err };

    // arguments[0] is the program; environment holds NAME=value entries added to the test's own.
    explicit ChildProcess(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next whole line of the stream, without its end; none once the stream is closed.
    std::optional<std::string> NextLine(Stream stream);
    // Closes the child's standard input: the helpers take it as the sign to stop.
    void CloseInput();
    void Kill();
    // The child alone, or the child and every process it started, as a terminal signals the
    // command in its foreground (Ctrl+C, the terminal closed).
    enum class Reach { Program, Group };
    // Sends the signal to the child, which must not have been waited for yet; SIGPIPE by closing
    // the test's ends of the child's output, whatever the reach.
    void Signal(int signal, Reach reach = Reach::Program);
    pid_t Pid() const { return pid_; }
    // Waits for the end of the child and reads whatever is left of its output.
    ChildOutcome Wait();

  private:
    struct Pipe {
        int fd = -1;
        std::string seen;      // everything read so far
        std::size_t used = 0;  // how much of it NextLine has handed out
    };
    // Reads from whichever pipe has data; false once both are closed, or the child was silent.
    bool ReadSome();
    void ThrowIfSilent(const std::string& awaited) const;
    // Waits for the end of the child, reading its output, without raising.
    void Collect();

    pid_t pid_ = -1;
    std::string program_;
    bool silent_ = false;
    int input_ = -1;
    Pipe out_, err_;
    std::optional<ChildOutcome> outcome_;
};

// Reads the run's standard error until a line that the test takes as its point, then sends the run
// the signal (SIGKILL to the program unless told) and returns how it ended; none when it ended
// without printing such a line.
std::optional<ChildOutcome> KillAtLine(ChildProcess& run,
                                       const std::function<bool(const std::string&)>& isPoint,
                                       int signal = SIGKILL,
                                       ChildProcess::Reach reach = ChildProcess::Reach::Program);

// Another program on the archive, through SQLite alone (the archive locker, in one of its modes),
// started and holding on until the test lets it go.
class OtherProgram {
  public:
    OtherProgram(const std::string& archive, const std::string& mode);
    bool Started() const { return started_; }
    ChildOutcome Stop();

  private:
    ChildProcess process_;
    bool started_ = false;
};

// The program of that name in one of the folders of PATH; empty when none holds it.
std::string ProgramOnPath(const std::string& name);

// Whether strace may trace the programs this process starts: a container may forbid ptrace. The
// tests that watch or hold a run through strace skip themselves where it may not.
bool TracingForbidden();

// kparchive with a settings folder of its own holding the maintenance account.
class Kparchive {
  public:
    explicit Kparchive(const TemporaryFolder& folder);
    // From now on the settings hold this maintenance account.
    void UseAccount(const std::string& user, const std::string& password) const;
    std::vector<std::string> Arguments(const std::vector<std::string>& arguments) const;
    std::vector<std::string> Environment() const;
    ChildOutcome Run(const std::vector<std::string>& arguments) const;
    // The settings file, readable by its owner only, as the manual asks.
    std::string SettingsFile() const { return configFolder_ + "/Orvane/KarteonPlus.conf"; }

  private:
    std::string configFolder_;
};

// The words with which kparchive convert --progress begins a line of that phase, then ": ".
std::string ProgressLabel(ConversionProgress::Phase phase);

// Whether a line of kparchive convert --progress is of that phase and says that progress after its
// label; any line of the phase when progress is empty.
bool IsProgressLine(const std::string& line, ConversionProgress::Phase phase, const std::string& progress);

// A message as kparchive prints it: its CR LF line breaks become LF.
std::string AsPrinted(const std::string& message);

// The wizard's data bag for a run in this process, as the validation leaves it: the archive at
// the path opened, its path, and settings that hold the maintenance account.
std::unique_ptr<WizardData> WizardBag(const std::string& path);

// A sample archive of schema 01.09 with the maintenance account.
void MakeSampleArchive(const std::string& path, long tables, long rows);

// A sample archive of about 72 MiB, more than one piece of the backup's copy (64 MiB), so that
// the backup reports its progress before its copy ends; made once for a suite, copied for each
// case. Its 40 archive tables are upgraded one by one.
struct LargeSampleArchive {
    LargeSampleArchive();
    TemporaryFolder folder;
    std::string pristine = folder.File("originale.mdb");
    std::size_t before = 0;  // DumpDigest of the archive
};

// True when both files exist and hold the same bytes; read in pieces, whatever their size.
bool SameBytes(const std::string& a, const std::string& b);

// A digest of the whole archive as text: every schema entry and every row of every table.
std::size_t DumpDigest(const std::string& path);

// Opens the archive as the product does, which rolls back what a killed run left in its journal,
// and returns the result of PRAGMA integrity_check; "not opened" when the archive refuses.
std::string ReopenAndCheck(const std::string& path);

}  // namespace kp::test
