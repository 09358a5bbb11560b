// The debugger family: debug strings to syslog, a tracer as the attached debugger, SIGTRAP as the
// break. Tests switch the family into capture mode (platform/testing_debug.h), in which strings
// and breaks are recorded instead of leaving the process.
#include <windows.h>
#include <platform/testing_debug.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>
#include <syslog.h>

namespace {

// The lock guards both members; the two atomics below stay outside it so that the capture check on
// each call needs no mutex.
struct capture_state {
    std::mutex lock;
    std::vector<std::string> strings;
    std::size_t breaks = 0;
};

std::atomic<bool> capturing{false};
std::atomic<bool> simulated_debugger{false};

// Never destroyed: debug strings may be written from exit handlers of any module.
capture_state& capture() {
    // Initialization of a function-local static is thread-safe, so the first callers may race here
    // and still share one object.
    static capture_state* const state = new capture_state;
    return *state;
}

// The "TracerPid:" field of /proc/self/status; 0 when it cannot be read.
long tracer_pid() {
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr) {
        return 0;
    }
    long pid = 0;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            // The offset 10 is the length of "TracerPid:", and strtol skips the white space that
            // follows, so "TracerPid:", a tab and "1234" give 1234. A value of 0 means that
            // nothing traces the process.
            pid = std::strtol(line + 10, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return pid;
}

}  // namespace

extern "C" {

void WINAPI OutputDebugStringA(LPCSTR lpOutputString) {
    if (lpOutputString == nullptr) {
        return;
    }
    if (capturing.load(std::memory_order_acquire)) {
        auto& state = capture();
        std::lock_guard<std::mutex> hold(state.lock);
        state.strings.emplace_back(lpOutputString);
        return;
    }
    // The text is passed as an argument to "%s", so percent signs in a debug string are printed
    // and not read as conversions.
    syslog(LOG_USER | LOG_DEBUG, "%s", lpOutputString);
}

BOOL WINAPI IsDebuggerPresent() {
    if (capturing.load(std::memory_order_acquire)) {
        return simulated_debugger.load(std::memory_order_relaxed) ? TRUE : FALSE;
    }
    return tracer_pid() != 0 ? TRUE : FALSE;
}

void WINAPI DebugBreak() {
    if (capturing.load(std::memory_order_acquire)) {
        auto& state = capture();
        std::lock_guard<std::mutex> hold(state.lock);
        ++state.breaks;
        return;
    }
    // With a tracer attached the signal stops the process for it; without one, and with no handler
    // installed, the default action of SIGTRAP ends the process.
    std::raise(SIGTRAP);
}

void ozm_testing_debug_capture(BOOL enable) {
    auto& state = capture();
    {
        std::lock_guard<std::mutex> hold(state.lock);
        // Switching in either direction empties the record, so a test must read its strings and
        // break count before it turns capture off.
        state.strings.clear();
        state.breaks = 0;
    }
    if (!enable) {
        // Only turning capture off resets the simulated debugger. Turning it on keeps the value,
        // so ozm_testing_debug_set_debugger may be called before or after enabling.
        simulated_debugger.store(false, std::memory_order_relaxed);
    }
    // Stored last with release order: a thread whose acquire load sees the new mode also sees the
    // simulated debugger value written before it.
    capturing.store(enable != FALSE, std::memory_order_release);
}

void ozm_testing_debug_set_debugger(BOOL present) {
    simulated_debugger.store(present != FALSE, std::memory_order_relaxed);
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
        // The largest size_t marks an index past the end, which keeps it distinct from 0, the
        // length of a recorded empty string.
        return static_cast<std::size_t>(-1);
    }
    const std::string& text = state.strings[index];
    if (buffer != nullptr && size > 0) {
        // Leaves room for the terminator: "hello" with size 3 is stored as "he" and a zero, while
        // the function still returns 5.
        const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return text.size();
}
}
