// The backup of a real kparchive convert as the system sees it from outside the process: its
// system calls traced by strace, PATH.bak read over and over while the run goes on, and the
// backup's permissions.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <thread>

#include "tests/proof/ProofSupport.h"
#include "tests/support/CaseName.h"
#include "tests/support/Files.h"

namespace kp::test {
namespace {

using test::PrintTo;

constexpr const char* kOlderBackup = "copia di una conversione precedente";

// One system call as strace -f -y writes it, once it has returned.
struct TracedCall {
    std::string line;                      // as written, the two halves of an interrupted one joined
    std::string name;                      // fsync
    std::string arguments;                 // the text between the parentheses
    std::vector<std::string> names;        // its quoted arguments, in order
    std::vector<std::string> descriptors;  // the files of its descriptor arguments, in order
    long result = -1;
};

// The calls of a trace in the order in which they returned.
std::vector<TracedCall> ReadTrace(const std::string& path) {
    static const std::regex call(R"(^(\d+) +(\w+)\((.*)\) += (-?\d+).*$)");
    static const std::regex unfinished(R"(^(\d+) +(.*) <unfinished \.\.\.>$)");
    static const std::regex resumed(R"(^(\d+) +<\.\.\. \w+ resumed>(.*)$)");
    static const std::regex quoted(R"re("((?:[^"\\]|\\.)*)")re");
    static const std::regex descriptor(R"(\d+<([^>]*)>)");
    std::map<std::string, std::string> pending;
    std::vector<TracedCall> calls;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (std::regex_match(line, match, unfinished)) {
            pending[match[1]] = match[2];
            continue;
        }
        if (std::regex_match(line, match, resumed)) {
            line = match[1].str() + "  " + pending[match[1]] + match[2].str();
            pending.erase(match[1]);
        }
        if (!std::regex_match(line, match, call)) continue;
        TracedCall traced{line, match[2], match[3], {}, {}, std::stol(match[4])};
        for (std::sregex_iterator at(traced.arguments.begin(), traced.arguments.end(), quoted), end;
             at != end; ++at)
            traced.names.push_back((*at)[1]);
        for (std::sregex_iterator at(traced.arguments.begin(), traced.arguments.end(), descriptor), end;
             at != end; ++at)
            traced.descriptors.push_back((*at)[1]);
        calls.push_back(std::move(traced));
    }
    return calls;
}

bool IsOneOf(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* one : names) {
        if (name == one) return true;
    }
    return false;
}

bool IsFlush(const TracedCall& call) {
    return IsOneOf(call.name, {"fsync", "fdatasync"}) && call.result == 0;
}

// A new name for a file, the old one given up or kept.
bool IsLink(const TracedCall& call) {
    return IsOneOf(call.name, {"link", "linkat"}) && call.names.size() == 2;
}

bool IsRename(const TracedCall& call) {
    return IsOneOf(call.name, {"rename", "renameat", "renameat2"}) && call.names.size() == 2;
}

// A call that writes data into a file through a descriptor, or sets its size.
bool IsWrite(const TracedCall& call) {
    return IsOneOf(call.name, {"write", "pwrite64", "writev", "pwritev", "pwritev2", "copy_file_range",
                               "sendfile", "splice", "ftruncate", "fallocate"});
}

// A call that opens a file so that it can be changed.
bool OpensForWriting(const TracedCall& call) {
    return call.name == "creat" ||
           (IsOneOf(call.name, {"open", "openat"}) &&
            std::regex_search(call.arguments, std::regex("O_WRONLY|O_RDWR|O_TRUNC|O_CREAT")));
}

// The name of a file as a call names it: the last part of a path, or the name relative to a folder.
std::string Last(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// The bytes of an open file, from its beginning.
std::string ReadAll(int fd) {
    std::string bytes;
    char buffer[1 << 16];
    for (off_t at = 0;;) {
        const ssize_t n = pread(fd, buffer, sizeof buffer, at);
        if (n <= 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
}

class BackupDurabilityTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { suite_ = std::make_unique<LargeSampleArchive>(); }
    static void TearDownTestSuite() { suite_.reset(); }

    void SetUp() override {
        std::filesystem::copy_file(suite_->pristine, archive);
        WriteFile(backup, kOlderBackup);
    }

    // The name under which the older backup was moved aside; empty when it is not beside the archive.
    std::string OlderBackupAside() const {
        for (const std::string& name : FileNames(folder.Path().string())) {
            if (std::regex_match(name, std::regex(R"(dati\.mdb\.bak\.[0-9]{8}-[0-9]{6}(-[0-9]+)?)")))
                return name;
        }
        return "";
    }

    static inline std::unique_ptr<LargeSampleArchive> suite_;
    TemporaryFolder folder;
    Kparchive kparchive{folder};
    std::string archive = folder.File("dati.mdb"), backup = archive + ".bak";
};

// The order in which the backup reaches the disk, from the system calls of the run and of the
// processes it starts: the copy is written under a temporary name, flushed, renamed to PATH.bak,
// and then the folder that holds the new name is flushed, before the commit; the older backup is
// neither written, truncated nor removed, and at most given its dated name, once the copy is on
// disk, to make room for the new one.
TEST_F(BackupDurabilityTest, TheCopyIsFlushedThenRenamedThenItsFolderFlushedAndTheOlderKept) {
    const std::string trace = folder.File("traccia.txt");
    const std::string strace = ProgramOnPath("strace");
    ASSERT_FALSE(strace.empty()) << "strace is missing; tools/setup.sh installs it";
    if (TracingForbidden()) GTEST_SKIP() << "this process may not trace another";
    std::vector<std::string> arguments{
        strace,
        "-f",
        "-qq",
        "-y",
        "--seccomp-bpf",
        "-o",
        trace,
        "-e",
        "trace=open,openat,creat,rename,renameat,renameat2,link,linkat,unlink,unlinkat,"
        "truncate,ftruncate,fallocate,write,pwrite64,writev,pwritev,pwritev2,"
        "copy_file_range,sendfile,splice,fsync,fdatasync"};
    for (const std::string& argument : kparchive.Arguments({"convert", archive}))
        arguments.push_back(argument);
    ChildProcess run(arguments, kparchive.Environment());
    run.CloseInput();
    const ChildOutcome ended = run.Wait();
    ASSERT_EQ(ended.status, 0) << ended.err;

    const std::string here = std::filesystem::canonical(folder.Path()).string();
    const auto calls = ReadTrace(trace);
    ASSERT_FALSE(calls.empty());
    const auto isTemporary = [](const std::string& name) {
        return std::regex_match(Last(name), std::regex(R"(dati\.mdb\.bak\.tmp-[0-9]+)"));
    };
    const auto onTemporary = [&](const TracedCall& call) {
        return !call.descriptors.empty() && isTemporary(call.descriptors[0]);
    };
    const auto namesBackup = [&](const TracedCall& call) {
        for (const std::string& name : call.names) {
            if (Last(name) == "dati.mdb.bak") return true;
        }
        for (const std::string& file : call.descriptors) {
            if (file == here + "/dati.mdb.bak") return true;
        }
        return false;
    };

    std::optional<std::size_t> created, lastWrite, flushed, renamed, folderFlushed, commitBegun;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const TracedCall& call = calls[i];
        if (OpensForWriting(call) && !call.names.empty() && isTemporary(call.names[0]) && call.result >= 0) {
            EXPECT_FALSE(created) << "a second temporary copy: " << call.line;
            created = i;
        }
        if (IsWrite(call) && onTemporary(call)) lastWrite = i;
        if (IsFlush(call) && onTemporary(call) && !renamed) flushed = i;
        if (IsRename(call) && isTemporary(call.names[0]) && Last(call.names[1]) == "dati.mdb.bak" &&
            call.result == 0) {
            EXPECT_FALSE(renamed) << "a second rename onto the backup: " << call.line;
            renamed = i;
        }
        // The engine flushes the archive's journal first when it commits; then the folder too.
        const bool ofTheArchive =
            !call.descriptors.empty() &&
            (call.descriptors[0] == here + "/dati.mdb" || call.descriptors[0] == here + "/dati.mdb-journal");
        if (IsFlush(call) && ofTheArchive && !commitBegun) commitBegun = i;
        if (IsFlush(call) && call.descriptors.size() == 1 && call.descriptors[0] == here && renamed &&
            !commitBegun && !folderFlushed)
            folderFlushed = i;
    }
    ASSERT_TRUE(created) << "no temporary copy was made";
    ASSERT_TRUE(lastWrite) << "nothing was written into the temporary copy";
    ASSERT_TRUE(renamed) << "the temporary copy was never renamed to the backup's name";
    EXPECT_TRUE(flushed && *lastWrite < *flushed && *flushed < *renamed)
        << "the copy is not flushed between its last write and its rename";
    EXPECT_TRUE(folderFlushed) << "the folder is not flushed after the rename and before the commit";

    // Until the rename the older backup is at most moved aside, once the copy is on disk.
    for (std::size_t i = 0; i < *renamed; ++i) {
        const TracedCall& call = calls[i];
        if (!namesBackup(call)) continue;
        const bool readOnly = IsOneOf(call.name, {"open", "openat"}) && !OpensForWriting(call);
        const bool movedAside = (IsRename(call) || IsLink(call)) && Last(call.names[0]) == "dati.mdb.bak" &&
                                flushed && *flushed < i;
        EXPECT_TRUE(readOnly || movedAside)
            << "the older backup is changed before the new one is in place: " << call.line;
    }
    EXPECT_TRUE(SameBytes(backup, suite_->pristine));
    const std::string aside = OlderBackupAside();
    EXPECT_TRUE(!aside.empty() && ReadFile(folder.File(aside)) == kOlderBackup);
}

// PATH.bak read again and again while a run copies an archive larger than a piece of its copy,
// with an older backup in place: each time it is the older backup whole, or the new copy whole,
// or, for the moment between moving the older one aside and renaming the complete new one in, no
// file.
TEST_F(BackupDurabilityTest, PathBakIsAlwaysTheOlderBackupOrTheWholeNewCopy) {
    const std::string pristine = ReadFile(suite_->pristine);
    ChildProcess run(kparchive.Arguments({"convert", archive}), kparchive.Environment());
    run.CloseInput();
    const std::string temporary = backup + ".tmp-" + std::to_string(run.Pid());
    std::atomic<bool> ended{false};
    int samples = 0, older = 0, absent = 0, whole = 0, duringTheCopy = 0;
    std::vector<std::string> others;
    std::thread sampler([&] {
        while (!ended) {
            // While the run's temporary copy is there, the copy is under way.
            duringTheCopy += std::filesystem::exists(temporary);
            const int in = open(backup.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat file {};
            if (in < 0) {
                // Only once the copy is complete may the older backup have moved aside.
                std::error_code missing;
                const auto copied = std::filesystem::file_size(temporary, missing);
                if (!missing && copied != pristine.size() && others.size() < 5)
                    others.push_back("no file, with " + std::to_string(copied) + " bytes copied");
                ++absent;
            } else if (fstat(in, &file) == 0 &&
                       file.st_size == static_cast<off_t>(std::strlen(kOlderBackup)) &&
                       ReadAll(in) == kOlderBackup) {
                ++older;
            } else if (file.st_size == static_cast<off_t>(pristine.size()) && ReadAll(in) == pristine) {
                ++whole;
            } else if (others.size() < 5) {
                // The size alone tells a copy still being written: the file is not read then.
                others.push_back(std::to_string(file.st_size) + " bytes");
            }
            if (in >= 0) close(in);
            ++samples;
        }
    });
    const ChildOutcome outcome = run.Wait();
    ended = true;
    sampler.join();

    RecordProperty("samples", std::to_string(samples) + ": " + std::to_string(older) + " older, " +
                                  std::to_string(absent) + " absent, " + std::to_string(whole) +
                                  " whole new copy; " + std::to_string(duringTheCopy) + " during the copy");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(others, std::vector<std::string>{}) << "PATH.bak held neither backup";
    EXPECT_GT(duringTheCopy, 0) << "no sample was taken while the copy was under way";
    EXPECT_TRUE(SameBytes(backup, suite_->pristine));
}

struct PermissionCase {
    std::string name;
    std::filesystem::perms archive;
};

class BackupPermissionTest : public ::testing::TestWithParam<PermissionCase> {
  protected:
    TemporaryFolder folder;
    Kparchive kparchive{folder};
    std::string archive = folder.File("dati.mdb"), backup = archive + ".bak";
};

// The backup holds what the archive holds, the account table with it: nobody may read it who may
// not read the archive.
TEST_P(BackupPermissionTest, AreTheArchives) {
    MakeSampleArchive(archive, 3, 20);
    WriteFile(backup, kOlderBackup);
    std::filesystem::permissions(archive, GetParam().archive);

    const ChildOutcome run = kparchive.Run({"convert", archive});

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(std::filesystem::status(backup).permissions(), GetParam().archive);
}

using std::filesystem::perms;

INSTANTIATE_TEST_SUITE_P(
    Archives, BackupPermissionTest,
    ::testing::Values(PermissionCase{"OwnerOnly", perms::owner_read | perms::owner_write},
                      PermissionCase{"OwnerAndGroupReading",
                                     perms::owner_read | perms::owner_write | perms::group_read}),
    CaseName());

}  // namespace
}  // namespace kp::test
