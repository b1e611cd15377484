/*
 * Starts real child processes and checks what their starter learns of them. One group runs work in
 * a child, collects the messages it sends and compares them and the way the child ended with a
 * table. A second group waits for children working in the background. The last tests watch a
 * child's life from outside, through a pipe whose writing end the child inherits: the reader sees
 * the end of the pipe once no process holds that end any more.
 */
#include "platform/ChildProcess.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/CaseName.h"

namespace kp {
namespace {

using test::PrintTo;

// In end, status is the exit code when exited is true, and the number of the signal that ended the
// child when it is false.
struct ChildCase {
    const char* name;
    std::function<int(const ChildMessages&)> work;
    ChildEnd end;
    std::vector<std::string> messages;
};

// A message longer than the pipe holds at once, so that the child waits for the reader.
const std::string kLongMessage(1 << 20, 'x');

class ChildProcessTest : public testing::TestWithParam<ChildCase> {};

TEST_P(ChildProcessTest, HandsOnTheMessagesAndTellsHowTheChildEnded) {
    const ChildCase& expected = GetParam();
    std::vector<std::string> received;
    const ChildEnd end =
        RunInChild(expected.work, [&](std::string_view message) { received.emplace_back(message); });
    EXPECT_EQ(end.exited, expected.end.exited);
    EXPECT_EQ(end.status, expected.end.status);
    EXPECT_EQ(received, expected.messages);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ChildProcessTest,
    testing::Values(
        ChildCase{"ExitStatus", [](const ChildMessages&) { return 7; }, {true, 7}, {}},
        ChildCase{"MessagesInOrder",
                  [](const ChildMessages& messages) {
                      messages.Send("uno");
                      // An empty message must arrive as a message of its own and not vanish
                      // between its neighbours.
                      messages.Send("");
                      // The length is given because the text holds a zero byte, at which a string
                      // made from the bare literal would end.
                      messages.Send(std::string("d\0e", 3));
                      return 0;
                  },
                  {true, 0},
                  {"uno", "", std::string("d\0e", 3)}},
        ChildCase{"LongMessage",
                  [](const ChildMessages& messages) {
                      messages.Send(kLongMessage);
                      // A second message shows that the boundary is still found after one that
                      // arrived in several pieces.
                      messages.Send("fine");
                      return 0;
                  },
                  {true, 0},
                  {kLongMessage, "fine"}},
        ChildCase{"CrashAfterAMessage",
                  [](const ChildMessages& messages) -> int {
                      // What was sent before the crash must still reach the reader, although the
                      // child ends by a signal.
                      messages.Send("prima");
                      raise(SIGSEGV);
                      return 0;
                  },
                  {false, SIGSEGV},
                  {"prima"}},
        ChildCase{"AbortedChild", [](const ChildMessages&) -> int { std::abort(); }, {false, SIGABRT}, {}},
        ChildCase{
            "ExceptionLetOut", [](const ChildMessages&) -> int { throw 1; }, {true, kChildWorkEscaped}, {}}),
    test::CaseName());

// status is empty when a signal ended the child. An exception that leaves the work is still an
// exit, with the status kChildWorkEscaped.
struct BackgroundCase {
    const char* name;
    std::function<int()> work;
    std::optional<int> status;
};

class BackgroundChildTest : public testing::TestWithParam<BackgroundCase> {};

TEST_P(BackgroundChildTest, GivesTheWorksExitStatusOnce) {
    BackgroundChild child(GetParam().work);
    EXPECT_EQ(child.Wait(), GetParam().status);
    // The status is handed out once; a second Wait gives std::nullopt, the same answer as for a
    // crashed child.
    EXPECT_EQ(child.Wait(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Ends, BackgroundChildTest,
                         testing::Values(BackgroundCase{"ExitStatus", [] { return 3; }, 3},
                                         BackgroundCase{"Crash",
                                                        []() -> int {
                                                            raise(SIGSEGV);
                                                            return 0;
                                                        },
                                                        std::nullopt},
                                         BackgroundCase{"ExceptionLetOut", []() -> int { throw 1; },
                                                        kChildWorkEscaped},
                                         // The signals that end a run are the parent's to handle.
                                         BackgroundCase{"TerminationIgnored",
                                                        [] {
                                                            // With the signal ignored, raise returns and the
                                                            // work goes on to give 4; otherwise the child would
                                                            // end here and Wait would give no status.
                                                            raise(SIGTERM);
                                                            return 4;
                                                        },
                                                        4}),
                         test::CaseName());

// The child's copy of a pipe's writing end closes only when the child has ended: true once the
// pipe's reader sees its end, within 10 s.
bool EndSeen(int reading) {
    pollfd end{reading, POLLIN, 0};
    char byte;
    // poll answers 0 when the time is up, and the read is then skipped, so it cannot block. A read
    // of 0 bytes means that every writing end is closed; a byte that arrived would give 1 and so
    // false.
    return poll(&end, 1, 10'000) == 1 && read(reading, &byte, 1) == 0;
}

// A process killed while its child works takes the child with it.
TEST(BackgroundChildLifeTest, EndsWithTheProcessThatBeganIt) {
    // Two pipes are used: ended tells when the background child is gone, and started tells when it
    // has been begun.
    int ended[2];
    ASSERT_EQ(pipe(ended), 0);
    int started[2];
    ASSERT_EQ(pipe(started), 0);
    const pid_t parent = fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        close(ended[0]);
        close(started[0]);
        const BackgroundChild child([&] {
            pause();
            return 0;
        });
        // This comes after the child was begun, so the child has its own copy. From here on the
        // child's copy is the one that keeps the pipe open on this side of the fork.
        close(ended[1]);
        // The byte is written once the child exists, so the test cannot kill this process too
        // early. _exit leaves without running the exit handlers and static destructors copied from
        // the test program.
        if (write(started[1], "x", 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    // The test's own writing ends must go too. An open ended[1] would hide the child's end, and an
    // open started[1] would let the read below block for good if the forked process died early.
    close(ended[1]);
    close(started[1]);
    char byte;
    ASSERT_EQ(read(started[0], &byte, 1), 1) << "the child was not begun";
    close(started[0]);
    kill(parent, SIGKILL);
    // This collects the killed process itself. Its child is no child of the test and cannot be
    // waited for here, so the pipe has to tell of its end.
    ASSERT_EQ(waitpid(parent, nullptr, 0), parent);
    EXPECT_TRUE(EndSeen(ended[0])) << "the child did not end within 10 s of its parent";
    close(ended[0]);
}

// A child still working when its object goes is stopped, and nothing of it is left.
TEST(BackgroundChildLifeTest, NeverOutlivesItsObject) {
    int ended[2];
    ASSERT_EQ(pipe(ended), 0);
    {
        // The inner block ends the object's life while the child still sits in pause.
        const BackgroundChild child([&] {
            close(ended[0]);
            pause();
            return 0;
        });
    }
    // Closed only now, because the child had to inherit an open writing end.
    close(ended[1]);
    EXPECT_TRUE(EndSeen(ended[0])) << "the child did not end within 10 s";
    close(ended[0]);
    // -1 with ECHILD means that this process has no children at all, not even an ended one still
    // to be collected, for which waitpid would give its pid. This also relies on the tests before
    // it having collected theirs.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace kp
