// Runs one system call inside a frozen process, in one of its threads, and puts that thread back
// exactly as it was: general registers, the extended (XSAVE) state, and a system call it was
// stopped in, which the kernel then restarts just as it would have after any ptrace stop.
//
// inject_fork uses it to make a copy-on-write clone of the whole process: fork runs in a thread
// that ptrace follows into the child (PTRACE_O_TRACEFORK), so the clone is born traced and
// stopped before its first instruction, holding the memory as it was at the freeze. The clone
// carries PTRACE_O_EXITKILL: it dies when the tracing thread (the caller) exits, however that
// happens. Its exit signal is 0, so the frozen process never receives a SIGCHLD for it;
// reap_in_target later collects its zombie inside the frozen process.
//
// Only the thread that froze the process may call these (ptrace belongs to that thread).
//
//   thread_freezer freezer;  freezer.freeze(pid);
//   repair_interrupted_waits(freezer);
//   pid_t clone = 0;
//   if (fork_result r = inject_fork(pid, freezer, clone); r.refusal != clone_refusal::none) ...
//   freezer.thaw();                    // the process runs on; `clone` stays stopped
#pragma once

#include "minidump/capture/thread_freezer.h"
#include "minidump/status.h"

#include <array>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace ozm::minidump {

// Why no clone was made.
enum class clone_refusal {
    none,
    unsupported,    // not an x86-64 process, or a seccomp filter could forbid fork
    locked_memory,  // locked pages would take copy-on-write faults in the target
    not_inherited,  // memory a fork would leave out or wipe (MADV_DONTFORK, MADV_WIPEONFORK)
    no_resources,   // fork failed for lack of memory or process slots (errno says which)
    process_gone,   // the process exited
    access_denied,  // it may not be traced
    failed,         // any other failure of the injection (errno says which)
};

struct fork_result {
    clone_refusal refusal = clone_refusal::none;
    int error = 0;  // errno behind the refusal, when there is one
    std::string message;
};

// Checks, before freezing, what makes a faithful clone impossible: a seccomp filter (a forbidden
// fork could kill the process), locked memory, memory not inherited by a fork.
fork_result check_cloneable(pid_t pid);

// A stopped thread that blocked in a wait that a ptrace stop breaks with EINTR (epoll_wait and
// its kin) is set to restart the wait instead, when no signal is pending that would explain the
// EINTR. Call right after freezing, before anything else runs in the threads.
void repair_interrupted_waits(pid_t pid, const thread_freezer& freezer);

// Forks the frozen process as described above; `clone` receives the child's pid.
fork_result inject_fork(pid_t pid, const thread_freezer& freezer, pid_t& clone);

// Collects the zombie of `child` (a clone already killed and reaped by the tracer) inside the
// process, with wait4(child, WNOHANG | __WALL) run in one of its threads, which alone is stopped
// for it.
fork_result reap_in_target(pid_t pid, pid_t child);

}  // namespace ozm::minidump
