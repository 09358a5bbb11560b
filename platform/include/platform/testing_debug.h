// Test seams of the debugger family: capture the debug strings a test provokes, and count
// DebugBreak calls instead of raising SIGTRAP, with an attached debugger simulated or not.
//
//   ozm::platform::testing::debug_capture capture;   // starts capturing, stops at scope end
//   ...code under test...
//   EXPECT_EQ(capture.strings(), std::vector<std::string>{"hello"});
//   EXPECT_EQ(capture.breaks(), 1u);
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

extern "C" {
// Turns capturing on (and clears what was captured) or off. While on, OutputDebugStringA keeps
// its strings instead of logging them, DebugBreak only counts, and IsDebuggerPresent answers
// what ozm_testing_debug_set_debugger set (FALSE at first).
OZM_PLATFORM_API void ozm_testing_debug_capture(BOOL enable);
// While capturing: whether IsDebuggerPresent reports an attached debugger.
OZM_PLATFORM_API void ozm_testing_debug_set_debugger(BOOL present);
// The number of captured strings and breaks since capturing began.
OZM_PLATFORM_API std::size_t ozm_testing_debug_string_count();
OZM_PLATFORM_API std::size_t ozm_testing_debug_break_count();
// Copies captured string `index` (NUL-terminated, cut to `size`); returns its full length, or
// (size_t)-1 when there is no such string.
OZM_PLATFORM_API std::size_t ozm_testing_debug_string(std::size_t index, char* buffer,
                                                      std::size_t size);
}

namespace ozm::platform::testing {

// Captures for its lifetime; not nestable.
class debug_capture {
  public:
    explicit debug_capture(bool debugger_present = false) {
        ozm_testing_debug_capture(TRUE);
        set_debugger_present(debugger_present);
    }
    ~debug_capture() { ozm_testing_debug_capture(FALSE); }
    debug_capture(const debug_capture&) = delete;
    debug_capture& operator=(const debug_capture&) = delete;

    // Switches the simulated debugger on or off, keeping what was captured.
    void set_debugger_present(bool present) {
        ozm_testing_debug_set_debugger(present ? TRUE : FALSE);
    }

    std::vector<std::string> strings() const {
        std::vector<std::string> out;
        const std::size_t n = ozm_testing_debug_string_count();
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t length = ozm_testing_debug_string(i, nullptr, 0);
            if (length == static_cast<std::size_t>(-1)) {
                break;
            }
            std::string text(length + 1, '\0');
            ozm_testing_debug_string(i, text.data(), text.size());
            text.resize(length);
            out.push_back(std::move(text));
        }
        return out;
    }
    std::size_t breaks() const { return ozm_testing_debug_break_count(); }
};

}  // namespace ozm::platform::testing
