// A program that crashes on purpose, with the crash handler installed, so that the tool dumps it:
//
//   crash_demo TOOL DUMP_FILE [segv|abort|fpe|thread]
//
// It crashes in a function with a telling name (write_through_null_pointer, abort_on_broken_
// invariant or divide_by_zero), which a debugger then shows on the crashing thread. "thread"
// writes through the null pointer on a second thread while the main thread waits for it.
#include "crash_handler.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include <unistd.h>

namespace {

// The sanitizers would report these faults themselves; the point is the real signal.
__attribute__((noinline, no_sanitize("undefined", "address"))) void write_through_null_pointer() {
    volatile int* volatile target = nullptr;
    *target = 42;
}

__attribute__((noinline)) void abort_on_broken_invariant() {
    std::abort();
}

__attribute__((noinline, no_sanitize("undefined"))) int divide_by_zero(int divisor) {
    volatile int dividend = 42;
    volatile int by = divisor;
    return dividend / by;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TOOL DUMP_FILE [segv|abort|fpe|thread]\n", argv[0]);
        return 2;
    }
    ozm::examples::crash_handler_settings settings;
    settings.tool_path = argv[1];
    settings.dump_file = argv[2];
    settings.comment = "crash_demo crashed on purpose";
    settings.min_interval = 0;
    if (!ozm::examples::install_crash_handler(settings)) {
        std::fprintf(stderr, "crash_demo: crash handler not installed: %s\n", std::strerror(errno));
        return 2;
    }

    const std::string_view kind = argc > 3 ? argv[3] : "segv";
    std::fprintf(stderr, "crash_demo: process %d is about to crash (%.*s)\n", getpid(),
                 static_cast<int>(kind.size()), kind.data());
    if (kind == "thread") {
        std::thread worker([] {
            ozm::examples::prepare_crash_handler_thread();
            write_through_null_pointer();
        });
        worker.join();
    } else if (kind == "abort") {
        abort_on_broken_invariant();
    } else if (kind == "fpe") {
        // Called through a pointer, so that optimisation cannot fold the zero into a copy of the
        // function with another name.
        int (*volatile divide)(int) = &divide_by_zero;
        return divide(0);
    } else {
        write_through_null_pointer();
    }
    return 0;
}
