#include "platform/ChildProcess.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/CaseName.h"

namespace kp {
namespace {

using test::PrintTo;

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
                      messages.Send("");
                      messages.Send(std::string("d\0e", 3));
                      return 0;
                  },
                  {true, 0},
                  {"uno", "", std::string("d\0e", 3)}},
        ChildCase{"LongMessage",
                  [](const ChildMessages& messages) {
                      messages.Send(kLongMessage);
                      messages.Send("fine");
                      return 0;
                  },
                  {true, 0},
                  {kLongMessage, "fine"}},
        ChildCase{"CrashAfterAMessage",
                  [](const ChildMessages& messages) -> int {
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

}  // namespace
}  // namespace kp
