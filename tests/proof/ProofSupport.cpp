/*
 * Starts programs as children of the proof tests, follows their output and ends them, and makes
 * and compares the archives they work on. A ChildProcess is spawned on three pipes; ReadSome moves
 * what arrives into two buffers, NextLine hands out lines from them, and Collect drains both
 * before it reaps the child and stores the outcome that Wait returns. KillAtLine, OtherProgram,
 * TracingForbidden and Kparchive::Run are built on those calls. A child that reads its input to
 * the end needs CloseInput before Wait, or both sides wait until the silence limit.
 */
#include "tests/proof/ProofSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "archive/ArchiveAccess.h"
#include "tests/conversion/ConversionFixture.h"
#include "tests/support/ExpectedTexts.h"
#include "tests/support/Files.h"
#include "tests/support/TestDoubles.h"
#include "tools/kparchive/SampleArchive.h"

extern char** environ;

namespace kp::test {
namespace {

// The null-terminated array that posix_spawn takes. The pointers lead into the strings of texts,
// so that vector must stay alive and unchanged until the spawn returns.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The test's own environment with the given entries added, each replacing one of the same name.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& added) {
    std::vector<std::string> merged(added);
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        // The name keeps its '=', so an added "HOME=/x" replaces "HOME=/root" but leaves
        // "HOMEPAGE=..." alone.
        const std::string name = text.substr(0, text.find('=') + 1);
        bool replaced = false;
        for (const auto& own : added) replaced = replaced || own.rfind(name, 0) == 0;
        if (!replaced) merged.push_back(text);
    }
    return merged;
}

// Resetting the descriptor makes a second call harmless: the number may by then belong to another
// open file.
void CloseQuietly(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// How long the child may print nothing while a test waits for its output.
constexpr int kSilenceLimitSeconds = 120;

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment) {
    int in[2], out[2], err[2];
    // Standard error holds one write at a time (a pipe of one page, in packet mode): the child
    // is never more than a write ahead of the lines read here.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC | O_DIRECT) != 0 ||
        fcntl(err[0], F_SETPIPE_SZ, getpagesize()) < 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 lose the close-on-exec flag and survive into the program, while the
    // original pipe ends close there. Were the child to inherit in[1], it would never see the end
    // of its own input.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // The signals that end a program as a user would end it, as a shell leaves them to a program
    // it starts, whatever the test's own inherited.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaddset(&ending, signal);
    // An ignored signal stays ignored across exec: without this, a test run under nohup would
    // start children that ignore SIGHUP.
    posix_spawnattr_setsigdefault(&attributes, &ending);
    // A process group of its own, as a shell starts a command, for a signal to the group.
    posix_spawnattr_setpgroup(&attributes, 0);
    // The default signals and the group take effect only through these flags.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    std::vector<std::string> argv(arguments), envp = MergedEnvironment(environment);
    auto argvPointers = Pointers(argv), envpPointers = Pointers(envp);
    const int result =
        posix_spawn(&pid_, argv[0].c_str(), &actions, &attributes, argvPointers.data(), envpPointers.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends must be closed here too: while the test held out[1] or err[1], reading
    // would never reach the end of the stream.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    input_ = in[1];
    out_.fd = out[0];
    err_.fd = err[0];
    if (result != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + argv[0]);
    }
    program_ = argv[0];
}

ChildProcess::~ChildProcess() {
    // A child that was never waited for is killed and reaped. Collect is used because Wait raises
    // after a silence, which a destructor must not do.
    if (pid_ > 0 && !outcome_) {
        Kill();
        Collect();
    }
    CloseQuietly(input_);
    CloseQuietly(out_.fd);
    CloseQuietly(err_.fd);
}

// One poll, then at most one read from each open pipe. True means "call again", even when nothing
// was read.
bool ChildProcess::ReadSome() {
    std::vector<pollfd> fds;
    for (Pipe* pipe : {&out_, &err_}) {
        if (pipe->fd >= 0) fds.push_back({pipe->fd, POLLIN, 0});
    }
    if (fds.empty()) return false;
    const int readable = poll(fds.data(), fds.size(), kSilenceLimitSeconds * 1000);
    // An interrupted poll counts as progress: the caller calls again, with the full time limit.
    if (readable < 0) return errno == EINTR;
    if (readable == 0) {
        // Held somewhere, or looping: the test gives up on it, and on every process it started.
        silent_ = true;
        // The child leads its own group, so the group's number is its pid and the negative pid
        // reaches all members. The second kill covers a child that has moved to another group.
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        CloseQuietly(out_.fd);
        CloseQuietly(err_.fd);
        return false;
    }
    for (const pollfd& ready : fds) {
        // A hang-up or an error also sets revents, without any data; the read below then returns 0
        // or fails, and the pipe is closed.
        if (ready.revents == 0) continue;
        Pipe& pipe = ready.fd == out_.fd ? out_ : err_;
        // In packet mode a read takes one packet and drops what does not fit, so this must not be
        // smaller than a packet, which is at most 4096 bytes on Linux.
        char buffer[4096];
        const ssize_t n = read(pipe.fd, buffer, sizeof buffer);
        if (n > 0) {
            pipe.seen.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            CloseQuietly(pipe.fd);
        }
    }
    return true;
}

// With "ab\ncd" seen, the first call returns "ab" and sets used to 3; the next finds no line end
// after "cd" and reads on. A last line without its end is not returned, but stays in the outcome.
// Reading fills both buffers, so the child does not block on the other stream meanwhile.
std::optional<std::string> ChildProcess::NextLine(Stream stream) {
    Pipe& pipe = stream == Stream::Out ? out_ : err_;
    for (;;) {
        const std::size_t end = pipe.seen.find('\n', pipe.used);
        if (end != std::string::npos) {
            std::string line = pipe.seen.substr(pipe.used, end - pipe.used);
            pipe.used = end + 1;
            return line;
        }
        // The closed pipe is tested first: otherwise the call would go on reading the other stream
        // until that one ended too.
        if (pipe.fd < 0 || !ReadSome()) {
            ThrowIfSilent("a line");
            return std::nullopt;
        }
    }
}

// silent_ is never reset, so a Wait after a NextLine that raised here raises as well.
void ChildProcess::ThrowIfSilent(const std::string& awaited) const {
    if (silent_)
        throw std::runtime_error("waited " + std::to_string(kSilenceLimitSeconds) + " s for " + awaited +
                                 " from " + program_ + ", which printed nothing meanwhile and was killed");
}

void ChildProcess::CloseInput() {
    CloseQuietly(input_);
}

void ChildProcess::Kill() {
    Signal(SIGKILL);
}

void ChildProcess::Signal(int signal, Reach reach) {
    // Once the child is reaped its pid may belong to another process, and kill with -1 would
    // address every process it may signal.
    if (pid_ <= 0 || outcome_) return;
    // A broken pipe comes as it comes to a program whose reader went away: at its next write.
    if (signal == SIGPIPE) {
        // What the child printed before this stays in the outcome, what it prints later is lost.
        // With both pipes closed, a later Wait goes straight to waitpid, where no silence limit
        // applies.
        CloseQuietly(out_.fd);
        CloseQuietly(err_.fd);
        return;
    }
    kill(reach == Reach::Group ? -pid_ : pid_, signal);
}

ChildOutcome ChildProcess::Wait() {
    Collect();
    ThrowIfSilent("the end of its output");
    return *outcome_;
}

void ChildProcess::Collect() {
    if (outcome_) return;
    // Draining comes before waitpid, because a child blocked on a full pipe would never exit. The
    // loop ends when every process holding the write ends has closed them, not just the child.
    while (ReadSome()) {
    }
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    ChildOutcome outcome;
    outcome.exited = WIFEXITED(status);
    // An exit with 2 gives exited true and status 2; a death by SIGKILL gives exited false and
    // status 9.
    outcome.status = outcome.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    outcome.out = out_.seen;
    outcome.err = err_.seen;
    outcome_ = outcome;
}

// Only the first matching line counts. The signal may come too late, so the outcome can still say
// exited. When none is returned the run has not been reaped, and the caller may still Wait for its
// outcome.
std::optional<ChildOutcome> KillAtLine(ChildProcess& run,
                                       const std::function<bool(const std::string&)>& isPoint, int signal,
                                       ChildProcess::Reach reach) {
    for (std::optional<std::string> line; (line = run.NextLine(ChildProcess::Stream::Err));) {
        if (!isPoint(*line)) continue;
        run.Signal(signal, reach);
        return run.Wait();
    }
    return std::nullopt;
}

OtherProgram::OtherProgram(const std::string& archive, const std::string& mode)
    : process_({ARCHIVE_LOCKER_PROGRAM, archive, mode}) {
    // Blocks until the first line of output. Another line, or output that ends without one, leaves
    // started_ false, so a test checks Started before relying on the lock.
    started_ = process_.NextLine(ChildProcess::Stream::Out) == "pronto";
}

ChildOutcome OtherProgram::Stop() {
    process_.CloseInput();
    return process_.Wait();
}

// The program of that name in one of the folders of PATH; empty when none holds it.
std::string ProgramOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string program = folder + "/" + name;
        if (!folder.empty() && access(program.c_str(), X_OK) == 0) return program;
    }
    return "";
}

// Traces a trivial program once and keeps the answer for the life of the process.
bool TracingForbidden() {
    static const bool forbidden = [] {
        const std::string strace = ProgramOnPath("strace");
        if (strace.empty()) return false;  // the test then fails on the missing program
        ChildProcess probe({strace, "-qq", "-o", "/dev/null", "true"});
        probe.CloseInput();
        const ChildOutcome ended = probe.Wait();
        // Both signs are required: a strace that fails for another reason does not count as
        // forbidden, so the tests run and show the failure.
        return ended.status != 0 && ended.err.find("ptrace") != std::string::npos;
    }();
    return forbidden;
}

Kparchive::Kparchive(const TemporaryFolder& folder) : configFolder_(folder.File("config")) {
    std::filesystem::create_directories(configFolder_ + "/Orvane");
    UseAccount(kMaintenanceUser, kMaintenancePassword);
}

void Kparchive::UseAccount(const std::string& user, const std::string& password) const {
    WriteSettingsFile(SettingsFile(),
                      "[Maintenance]\nMaintenanceUser=" + user + "\nMaintenancePassword=" + password + "\n");
}

// Apart from Run, so that a test can start the same command itself, to kill it midway or to run it
// on a terminal.
std::vector<std::string> Kparchive::Arguments(const std::vector<std::string>& arguments) const {
    std::vector<std::string> all{KPARCHIVE_PROGRAM};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
}

std::vector<std::string> Kparchive::Environment() const {
    // Replaces any value the test inherited, so that a run takes its settings from the test's
    // folder and not from the user's own.
    return {"XDG_CONFIG_HOME=" + configFolder_};
}

ChildOutcome Kparchive::Run(const std::vector<std::string>& arguments) const {
    ChildProcess child(Arguments(arguments), Environment());
    child.CloseInput();
    return child.Wait();
}

std::string ProgressLabel(ConversionProgress::Phase phase) {
    switch (phase) {
        case ConversionProgress::Phase::Backup:
            return Expected().Text("progress.backup");
        case ConversionProgress::Phase::ReadingAccessArchive:
            return Expected().Text("progress.reading-access-archive");
        case ConversionProgress::Phase::ArchiveTables:
            return Expected().Text("progress.archive-tables");
        case ConversionProgress::Phase::ScriptAndQueryTables:
            return Expected().Text("progress.script-and-query-tables");
        case ConversionProgress::Phase::Catalogue:
            return Expected().Text("progress.catalogue");
    }
    // Reached only by a value outside the enumeration; with no default case, compilers can warn
    // about a phase left out above.
    return "";
}

bool IsProgressLine(const std::string& line, ConversionProgress::Phase phase, const std::string& progress) {
    const std::string label = ProgressLabel(phase) + ": ";
    // What follows the label is compared whole: for "1 di 4", a line ending in "1 di 40" does not
    // match.
    return line.rfind(label, 0) == 0 && (progress.empty() || line.substr(label.size()) == progress);
}

std::string AsPrinted(const std::string& message) {
    std::string printed;
    for (char c : message) {
        if (c != '\r') printed += c;
    }
    return printed;
}

std::unique_ptr<WizardData> WizardBag(const std::string& path) {
    auto settings = std::make_shared<MemorySettings>();
    // The same section and keys that Kparchive::UseAccount writes to the settings file.
    settings->values[{"Maintenance", "MaintenanceUser"}] = kMaintenanceUser;
    settings->values[{"Maintenance", "MaintenancePassword"}] = kMaintenancePassword;
    auto archive = std::make_shared<ArchiveAccess>();
    archive->SetPath(path);
    if (!archive->Open()) throw std::runtime_error("cannot open " + path);
    auto bag = std::make_unique<WizardData>();
    bag->SetObject<Settings>("Reg", settings);
    bag->SetObject<ArchiveAccess>("auth", archive);
    bag->SetItem("DBPath", path);
    return bag;
}

void MakeSampleArchive(const std::string& path, long tables, long rows) {
    tools::SampleArchiveOptions options;
    options.tables = tables;
    options.rows = rows;
    // The account is the one Kparchive starts with; a test that calls UseAccount with another no
    // longer matches the archive.
    tools::CreateSampleArchive(path, options, {kMaintenanceUser, kMaintenancePassword});
}

LargeSampleArchive::LargeSampleArchive() {
    MakeSampleArchive(pristine, 40, 3200);
    // Taken before any run touches the archive, as the value to compare later digests with.
    before = DumpDigest(pristine);
}

bool SameBytes(const std::string& a, const std::string& b) {
    std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
    if (!first || !second) return false;
    std::vector<char> one(1 << 20), two(1 << 20);
    for (;;) {
        first.read(one.data(), static_cast<std::streamsize>(one.size()));
        second.read(two.data(), static_cast<std::streamsize>(two.size()));
        // A shorter file shows up here as a smaller count. For two equal files of 1 MiB and 10
        // bytes the rounds read 1048576, 10 and 0 bytes, and the last returns true, as the first
        // does for two empty files.
        if (first.gcount() != second.gcount()) return false;
        if (!std::equal(one.begin(), one.begin() + first.gcount(), two.begin())) return false;
        if (first.gcount() == 0) return true;
    }
}

std::size_t DumpDigest(const std::string& path) {
    // std::hash promises equal results only within one run of a program, so a digest must not be
    // stored and compared in another.
    return std::hash<std::string>{}(Dump(path));
}

std::string ReopenAndCheck(const std::string& path) {
    ArchiveAccess archive;
    archive.SetPath(path);
    if (!archive.Open()) return "not opened";
    // SQLite answers with the single row "ok" or with a row for each problem, joined here by line
    // breaks, so a test compares the whole result with "ok".
    auto check = archive.Connection()->Prepare("PRAGMA integrity_check");
    std::string result;
    while (check->Step()) result += (result.empty() ? "" : "\n") + check->ColumnText(0);
    return result;
}

}  // namespace kp::test
