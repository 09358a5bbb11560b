// The debugger family's test seam (platform/testing_debug.h) on Windows, where the family is the
// system's own: while capturing, a first vectored exception handler takes the exception through
// which OutputDebugStringA hands its text to a debugger, and the breakpoint of DebugBreak, and
// resumes the program after each; the simulated debugger is the process environment block's
// BeingDebugged flag, which IsDebuggerPresent reads.
#include <platform/testing_debug.h>

#include <windows.h>
#include <winternl.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Raised by OutputDebugStringA: information 0 is the length with the terminating zero, 1 the text.
constexpr DWORD debug_print_exception = 0x40010006;

struct capture_state {
    std::mutex lock;
    std::vector<std::string> strings;
    std::size_t breaks = 0;
    PVOID handler = nullptr;
    BYTE debugger_flag_before = 0;
};

std::atomic<bool> capturing{false};

// Never destroyed: debug strings may be written from exit handlers.
capture_state& capture() {
    static capture_state* const state = new capture_state;
    return *state;
}

LONG CALLBACK capture_handler(EXCEPTION_POINTERS* exception) {
    if (!capturing.load(std::memory_order_acquire)) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    if (record.ExceptionCode == debug_print_exception && record.NumberParameters >= 2) {
        const auto* text = reinterpret_cast<const char*>(record.ExceptionInformation[1]);
        std::size_t length = static_cast<std::size_t>(record.ExceptionInformation[0]);
        if (length > 0 && text[length - 1] == '\0') {
            --length;
        }
        auto& state = capture();
        std::lock_guard<std::mutex> hold(state.lock);
        state.strings.emplace_back(text, length);
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    if (record.ExceptionCode == EXCEPTION_BREAKPOINT) {
        // The context may point at the int3 itself or already past it: step over it only once.
        auto* instruction = reinterpret_cast<const unsigned char*>(exception->ContextRecord->Rip);
        if (*instruction == 0xCC) {
            ++exception->ContextRecord->Rip;
        }
        auto& state = capture();
        std::lock_guard<std::mutex> hold(state.lock);
        ++state.breaks;
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

BYTE& debugger_flag() {
    return NtCurrentTeb()->ProcessEnvironmentBlock->BeingDebugged;
}

}  // namespace

extern "C" {

void ozm_testing_debug_capture(BOOL enable) {
    auto& state = capture();
    std::lock_guard<std::mutex> hold(state.lock);
    state.strings.clear();
    state.breaks = 0;
    if (enable && state.handler == nullptr) {
        state.debugger_flag_before = debugger_flag();
        debugger_flag() = 0;
        state.handler = AddVectoredExceptionHandler(1, capture_handler);
    } else if (!enable && state.handler != nullptr) {
        RemoveVectoredExceptionHandler(state.handler);
        state.handler = nullptr;
        debugger_flag() = state.debugger_flag_before;
    }
    capturing.store(enable != FALSE, std::memory_order_release);
}

void ozm_testing_debug_set_debugger(BOOL present) {
    if (capturing.load(std::memory_order_acquire)) {
        debugger_flag() = present ? 1 : 0;
    }
}

std::size_t ozm_testing_debug_string_count() {
    auto& state = capture();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.strings.size();
}

std::size_t ozm_testing_debug_break_count() {
    auto& state = capture();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.breaks;
}

std::size_t ozm_testing_debug_string(std::size_t index, char* buffer, std::size_t size) {
    auto& state = capture();
    std::lock_guard<std::mutex> hold(state.lock);
    if (index >= state.strings.size()) {
        return static_cast<std::size_t>(-1);
    }
    const std::string& text = state.strings[index];
    if (buffer != nullptr && size > 0) {
        const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return text.size();
}
}
