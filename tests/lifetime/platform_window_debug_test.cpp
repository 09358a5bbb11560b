// The platform's window class table and debugger calls, as the lifetime framework relies on them.
#include <windows.h>
#include <platform/testing_debug.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// These tests pin down two platform services: the window class table, reached by RegisterClassExW
// and GetClassInfoExW, and the debugger calls OutputDebugStringA, DebugBreak and
// IsDebuggerPresent. The class test adds one class, looks it up again and then walks a table of
// refused records, all built here with a valid size. The debugger tests run once with a
// debug_capture standing in for a debugger and otherwise against the real process, using a death
// test or a forked child where the outcome would end or change the test process.
WNDCLASSEXW record(LPCWSTR name, HINSTANCE instance = nullptr) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpszClassName = name;
    wc.hInstance = instance;
    return wc;
}

TEST(WindowClasses, RegisterAndLookUpWithTheDocumentedErrors) {
    static_assert(sizeof(WNDCLASSEXW) == 80);
    WNDCLASSEXW wc = record(L"ozm.test.Alpha");
    // The pointer is never called. It is only compared after the lookup, so any recognisable value
    // will do.
    wc.lpfnWndProc = reinterpret_cast<WNDPROC>(static_cast<std::uintptr_t>(0x1234));
    const ATOM atom = RegisterClassExW(&wc);
    // Atoms for string names lie in 0xC000 to 0xFFFF, so this also rules out 0, the failure
    // result.
    EXPECT_GE(atom, 0xC000);

    WNDCLASSEXW found{};
    found.cbSize = sizeof found;
    // A NULL instance is stored as the executable's; NULL itself asks for system classes.
    ASSERT_EQ(GetClassInfoExW(GetModuleHandleW(nullptr), L"OZM.TEST.alpha", &found), atom);
    EXPECT_EQ(found.lpfnWndProc, wc.lpfnWndProc);
    EXPECT_EQ(found.cbSize, sizeof found);
    EXPECT_EQ(GetClassInfoExW(nullptr, L"ozm.test.Alpha", &found), 0);
    EXPECT_EQ(GetLastError(), 1411u);

    const struct {
        const char* name;
        WNDCLASSEXW wc;
        DWORD error;
    } failures[] = {
        {"same name again", record(L"ozm.test.alpha"), 1410},
        {"same name under the executable's handle",
         record(L"ozm.test.Alpha", GetModuleHandleW(nullptr)), 1410},
        {"no name", record(nullptr), 87},
        {"empty name", record(L""), 87},
        {"wrong size",
         [] {
             WNDCLASSEXW w = record(L"ozm.test.Size");
             // 48 differs from the 80 bytes asserted above, and the name is a fresh one, so only
             // the size can cause the refusal.
             w.cbSize = 48;
             return w;
         }(),
         87},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        // Clearing the error first keeps the code left by the previous row from satisfying this
        // one.
        SetLastError(0);
        EXPECT_EQ(RegisterClassExW(&f.wc), 0);
        EXPECT_EQ(GetLastError(), f.error);
    }
    EXPECT_EQ(GetClassInfoExW(GetModuleHandleW(nullptr), L"ozm.test.never", &found), 0);
    EXPECT_EQ(GetLastError(), 1411u);
    EXPECT_EQ(RegisterClassExW(nullptr), 0);
    EXPECT_EQ(GetLastError(), 87u);
}

TEST(DebugOutput, CaptureKeepsStringsAndCountsBreaks) {
    ozm::platform::testing::debug_capture capture;
    OutputDebugStringA("first line");
    OutputDebugStringA(nullptr);
    OutputDebugStringA("");
    DebugBreak();
    // The null call leaves no entry, while the empty string is kept as one: three calls give two
    // strings.
    EXPECT_EQ(capture.strings(), (std::vector<std::string>{"first line", ""}));
    EXPECT_EQ(capture.breaks(), 1u);
    EXPECT_FALSE(IsDebuggerPresent());
    capture.set_debugger_present(true);
    EXPECT_TRUE(IsDebuggerPresent());
}

TEST(DebugOutput, WithoutCaptureStringsGoToTheSystemLogAndNeverFail) {
    OutputDebugStringA("vivezeduded test: a debug string for the system log");
}

TEST(DebugOutputDeathTest, ABreakWithoutADebuggerEndsTheProcessWithSigtrap) {
    // The threadsafe style starts the test binary anew for the dying child instead of only forking
    // it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(DebugBreak(), testing::KilledBySignal(SIGTRAP), "");
}

TEST(DebugOutput, ATracerIsAnAttachedDebugger) {
    // Being traced cannot be undone by the traced process itself, so it happens in a child.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const BOOL before = IsDebuggerPresent();
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            _exit(3);
        }
        // _exit skips the exit handlers and buffers copied from the parent. Status 3 means ptrace
        // was refused, 1 a wrong answer.
        _exit(before == FALSE && IsDebuggerPresent() == TRUE ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
