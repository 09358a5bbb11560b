/*
 * Captures a process by freezing its threads, reading their registers, forking a stopped clone
 * inside it and thawing the threads again. `capture_with_clone` fills in the process and clone ids
 * only on success, and `release_clone` uses both ids to kill the clone and reap it on both sides.
 */
#include "minidump/capture/clone_capture.h"

#include "minidump/capture/registers.h"

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace ozm::minidump {

namespace {

clone_refusal refusal_of(const status& s) {
    switch (s.kind()) {
        case failure::process_gone:
            return clone_refusal::process_gone;
        case failure::access_denied:
        case failure::already_traced:
            return clone_refusal::access_denied;
        default:
            return clone_refusal::failed;
    }
}

std::string executable_of(pid_t pid) {
    char path[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    // `readlink` writes no terminating zero, so the string is built from the returned length. A
    // failed call yields an empty path and does not stop the capture.
    const ssize_t n = ::readlink(link.c_str(), path, sizeof(path));
    std::string p = n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
    // Linux appends this suffix to the link once the file is unlinked: "/tmp/a (deleted)" becomes
    // "/tmp/a".
    constexpr std::string_view deleted = " (deleted)";
    if (p.ends_with(deleted)) {
        p.resize(p.size() - deleted.size());
    }
    return p;
}

}  // namespace

fork_result capture_with_clone(pid_t pid, captured_process& out) {
    out = captured_process{};
    if (fork_result r = check_cloneable(pid); r.refusal != clone_refusal::none) {
        return r;
    }
    out.executable = executable_of(pid);

    thread_freezer freezer;
    if (status s = freezer.freeze(pid); !s) {
        return fork_result{refusal_of(s), s.system_error(), s.message()};
    }
    // The registers as the freeze found them, before anything runs in the threads.
    for (const thread_freezer::thread& t : freezer.threads()) {
        thread_snapshot th;
        th.tid = static_cast<std::uint32_t>(t.tid);
        th.error = t.error;
        // A thread that could not be stopped stays in the list with its error and no registers
        // read.
        if (t.stopped) {
            th.error = read_registers(t.tid, th.context);
        }
        out.threads.push_back(std::move(th));
    }
    repair_interrupted_waits(pid, freezer);
    pid_t clone = 0;
    fork_result r = inject_fork(pid, freezer, clone);
    // Thaws before the result is examined, so the threads are let go whether or not the fork
    // worked.
    freezer.thaw();
    if (r.refusal != clone_refusal::none) {
        out.threads.clear();
        return r;
    }
    out.pid = pid;
    out.clone = clone;
    return r;
}

void release_clone(captured_process& captured) {
    if (captured.clone <= 0) {
        return;
    }
    const pid_t clone = captured.clone;
    // Cleared before the kill, so a second call returns at once.
    captured.clone = 0;
    ::kill(clone, SIGKILL);
    for (;;) {
        int st = 0;
        // `__WALL` is needed because the clone's exit signal is not SIGCHLD, and a plain wait
        // would pass over it. Reports of mere stops keep the loop going; an exit, a death by
        // signal or an error other than EINTR ends it.
        const pid_t r = ::waitpid(clone, &st, __WALL);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0 || WIFEXITED(st) || WIFSIGNALED(st)) {
            break;
        }
    }
    // The clone's zombie now belongs to the captured process, which never learnt of it (its exit
    // signal is 0): collect it there.
    reap_in_target(captured.pid, clone);
}

}  // namespace ozm::minidump
