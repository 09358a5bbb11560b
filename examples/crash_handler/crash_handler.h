// A crash handler that has the tool write a minidump of the program that crashes. Link the
// library (or LD_PRELOAD libozm_crash_handler_preload.so, see preload.cpp) and install it once,
// early, on the main thread:
//
//   ozm::examples::crash_handler_settings settings;
//   settings.tool_path = "/opt/ozm/bin/vivezeduded";
//   settings.dump_file = "/var/crash/myprogram.dmp";
//   if (!ozm::examples::install_crash_handler(settings)) ...  // errno tells why
//
// On SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGABRT the handler runs on its own signal stack, fills
// an EXCEPTION_POINTERS record there (its two pointers lead to the signal's siginfo_t and
// ucontext_t), allows its own descendants to trace the process, starts the tool with the pid,
// the record's address, the crashing thread's id and the dump file, and waits for it. Then the
// signal takes its default course and the process ends as it would have without the handler.
// The tool runs in the dump file's folder, so its flood-control marker "last.dump" is kept (and
// read) beside the dumps: with the default interval, a program that keeps crashing is dumped at
// most once an hour.
//
// Everything the handler needs (the argument vector, the folder to run the tool in) is prepared
// at installation, so that the handler itself allocates nothing and uses only calls that are
// safe in a signal handler. Only the first crash is dumped; a second crashing thread, or a crash
// inside the handler, ends the process at once.
#pragma once

namespace ozm::examples {

struct crash_handler_settings {
    const char* tool_path = nullptr;  // the vivezeduded executable
    const char* dump_file = nullptr;  // the dump's file name; a relative one is made absolute
    const char* comment = nullptr;    // optional text for the dump's comment stream
    int min_interval = -1;            // flood control in minutes; negative: the tool's default
    bool report = true;               // print the tool's exit status on standard error
};

// Installs the handlers and the alternate signal stack of the calling thread. False, with errno
// set, when the settings are incomplete or a handler cannot be installed. Installing again
// replaces the settings.
bool install_crash_handler(const crash_handler_settings& settings);

// Gives the calling thread its own alternate signal stack, so that a crash on it is dumped even
// when its own stack is exhausted. Threads without one run the handler on their own stack.
bool prepare_crash_handler_thread();

}  // namespace ozm::examples
