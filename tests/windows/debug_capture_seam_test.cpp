// The debug capture seam on Windows: the system's OutputDebugStringA, DebugBreak and
// IsDebuggerPresent seen through it, and left alone again when capturing ends.
#include <platform/testing_debug.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

TEST(DebugCaptureSeam, KeepsStringsCountsBreaksAndSimulatesTheDebugger) {
    const BOOL debugger_before = IsDebuggerPresent();
    {
        ozm::platform::testing::debug_capture capture;
        EXPECT_FALSE(IsDebuggerPresent());
        OutputDebugStringA("first line\n");
        OutputDebugStringA("");
        DebugBreak();
        DebugBreak();
        EXPECT_EQ(capture.strings(), (std::vector<std::string>{"first line\n", ""}));
        EXPECT_EQ(capture.breaks(), 2u);

        capture.set_debugger_present(true);
        EXPECT_TRUE(IsDebuggerPresent());
        capture.set_debugger_present(false);
        EXPECT_FALSE(IsDebuggerPresent());
        EXPECT_EQ(capture.strings().size(), 2u) << "switching the debugger keeps what was captured";
    }
    EXPECT_EQ(IsDebuggerPresent(), debugger_before);
    {
        ozm::platform::testing::debug_capture again(true);
        EXPECT_TRUE(IsDebuggerPresent());
        EXPECT_TRUE(again.strings().empty()) << "a new capture starts empty";
        EXPECT_EQ(again.breaks(), 0u);
    }
    EXPECT_EQ(IsDebuggerPresent(), debugger_before);
    // Not capturing: the string goes to the system, which returns normally without a debugger.
    OutputDebugStringA("not captured");
}

}  // namespace
