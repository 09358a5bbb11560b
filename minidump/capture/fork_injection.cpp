#include "minidump/capture/fork_injection.h"

#include "minidump/capture/proc_files.h"
#include "minidump/capture/proc_maps.h"
#include "minidump/capture/process_memory.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <elf.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ozm::minidump {

namespace {

#if defined(__x86_64__)
constexpr bool x86_64 = true;
#else
constexpr bool x86_64 = false;
#endif

constexpr unsigned long syscall_stop = SIGTRAP | 0x80;  // with PTRACE_O_TRACESYSGOOD

fork_result refuse(clone_refusal why, int error, std::string message) {
    return fork_result{why, error, std::move(message)};
}

std::string task_path(pid_t pid, pid_t tid, const char* leaf) {
    return "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/" + leaf;
}

// Waits for the next stop or the end of a traced thread; false when it ended.
bool wait_stop(pid_t tid, int& st) {
    for (;;) {
        const pid_t r = ::waitpid(tid, &st, __WALL);
        if (r == tid) {
            return WIFSTOPPED(st);
        }
        if (r < 0 && errno != EINTR) {
            return false;
        }
    }
}

// The first stopped thread that no signal is waiting for: running code in it then cannot
// reorder a delivery.
pid_t pick_thread(const thread_freezer& freezer) {
    for (const auto& t : freezer.threads()) {
        if (t.stopped && t.error == 0 && t.pending_signal == 0) {
            return t.tid;
        }
    }
    return 0;
}

// The address of a `syscall` instruction (0f 05) in the process: in the vdso, which every
// x86-64 process maps and which is never written, else in any executable mapping. The thread
// jumps there for the one call; no byte of the process is changed.
std::uint64_t find_syscall_instruction(pid_t pid, pid_t tid) {
    const auto text = proc::read_file(task_path(pid, tid, "maps"));
    if (!text) {
        return 0;
    }
    std::vector<mapping> maps = parse_maps(*text);
    std::stable_partition(maps.begin(), maps.end(),
                          [](const mapping& m) { return m.path == "[vdso]"; });
    process_memory memory(tid);
    std::vector<std::byte> bytes;
    std::uint64_t budget = 16u << 20;
    for (const mapping& m : maps) {
        if (!m.executable || !m.readable || m.path == "[vsyscall]" || m.size() > budget) {
            continue;
        }
        budget -= m.size();
        bytes.resize(m.size());
        const std::size_t got = memory.read(m.start, bytes);
        for (std::size_t i = 0; i + 1 < got; ++i) {
            if (bytes[i] == std::byte{0x0f} && bytes[i + 1] == std::byte{0x05}) {
                return m.start + i;
            }
        }
    }
    return 0;
}

// One thread's registers and extended state, as read at a ptrace stop.
struct saved_thread {
    user_regs_struct regs{};
    std::vector<std::byte> xstate;  // empty when the kernel offers no XSAVE image
};

int save_thread(pid_t tid, saved_thread& saved) {
    iovec iov{&saved.regs, sizeof(saved.regs)};
    if (::ptrace(PTRACE_GETREGSET, tid, reinterpret_cast<void*>(NT_PRSTATUS), &iov) != 0) {
        return errno;
    }
    if (iov.iov_len != sizeof(saved.regs)) {
        return ENOEXEC;  // not a 64-bit thread
    }
    saved.xstate.resize(64 << 10);
    iovec xs{saved.xstate.data(), saved.xstate.size()};
    if (::ptrace(PTRACE_GETREGSET, tid, reinterpret_cast<void*>(NT_X86_XSTATE), &xs) == 0) {
        saved.xstate.resize(xs.iov_len);
    } else {
        saved.xstate.clear();
    }
    return 0;
}

int restore_thread(pid_t tid, saved_thread& saved) {
    iovec iov{&saved.regs, sizeof(saved.regs)};
    if (::ptrace(PTRACE_SETREGSET, tid, reinterpret_cast<void*>(NT_PRSTATUS), &iov) != 0) {
        return errno;
    }
    if (!saved.xstate.empty()) {
        iovec xs{saved.xstate.data(), saved.xstate.size()};
        if (::ptrace(PTRACE_SETREGSET, tid, reinterpret_cast<void*>(NT_X86_XSTATE), &xs) != 0) {
            return errno;
        }
    }
    return 0;
}

// Sends the held-back signals to the thread again.
void resend(pid_t pid, pid_t tid, const std::vector<int>& signals) {
    for (int sig : signals) {
        ::syscall(SYS_tgkill, pid, tid, sig);
    }
}

struct injected_call {
    long nr = 0;
    std::array<std::uint64_t, 6> args{};
    bool follow_children = false;  // trace the children it makes, and kill them with us
    long result = 0;
    pid_t child = 0;  // the traced child it made
};

// Runs `call` in `tid`, which is in a ptrace stop of a seized process, and leaves it in a ptrace
// stop again with everything it had restored.
//
// The thread may be stopped inside a system call that it must restart (its rax then holds
// -ERESTART..., orig_rax the call). The call is run with orig_rax = -1 so that nothing restarts
// on the way in. On the way back the thread is not released from the system-call exit stop,
// where a restored -ERESTART... would reach the program as a result: it is interrupted once more,
// so that it stops where a seized thread always stops, in the signal path before returning to
// user mode, and the registers are restored there. When it is released, the kernel's own
// restart logic sees them exactly as it would have without us.
fork_result run_call(pid_t pid, pid_t tid, std::uint64_t instruction, injected_call& call) {
    saved_thread saved;
    if (int e = save_thread(tid, saved); e != 0) {
        return e == ENOEXEC ? refuse(clone_refusal::unsupported, e, "not a 64-bit process")
                            : refuse(clone_refusal::process_gone, e, "the thread vanished");
    }
    user_regs_struct regs = saved.regs;
    regs.rip = instruction;
    regs.rax = static_cast<unsigned long long>(call.nr);
    regs.orig_rax = static_cast<unsigned long long>(-1);
    regs.rdi = call.args[0];
    regs.rsi = call.args[1];
    regs.rdx = call.args[2];
    regs.r10 = call.args[3];
    regs.r8 = call.args[4];
    regs.r9 = call.args[5];

    const long follow = PTRACE_O_TRACEFORK | PTRACE_O_TRACECLONE | PTRACE_O_EXITKILL;
    const long options = PTRACE_O_TRACESYSGOOD | (call.follow_children ? follow : 0);
    if (::ptrace(PTRACE_SETOPTIONS, tid, nullptr, reinterpret_cast<void*>(options)) != 0 ||
        ::ptrace(PTRACE_SETREGS, tid, nullptr, &regs) != 0) {
        const int e = errno;
        ::ptrace(PTRACE_SETOPTIONS, tid, nullptr, nullptr);
        return refuse(clone_refusal::failed, e, "the thread's registers cannot be set");
    }

    std::vector<int> signals;  // signals that arrived meanwhile, sent again at the end
    bool entered = false, done = false, restored = false;
    int error = 0;
    long request = PTRACE_SYSCALL;
    while (!restored) {
        if (::ptrace(static_cast<__ptrace_request>(request), tid, nullptr, nullptr) != 0) {
            error = errno;
            break;
        }
        int st = 0;
        if (!wait_stop(tid, st)) {
            return refuse(clone_refusal::process_gone, ESRCH, "the process exited");
        }
        const unsigned sig = WSTOPSIG(st);
        const unsigned event = static_cast<unsigned>(st) >> 16;
        if (!done && sig == syscall_stop) {
            if (entered) {
                user_regs_struct after{};
                ::ptrace(PTRACE_GETREGS, tid, nullptr, &after);
                call.result = static_cast<long>(after.rax);
                done = true;
                // No more following: the frozen thread must not keep an option that would kill
                // it along with us.
                ::ptrace(PTRACE_SETOPTIONS, tid, nullptr, nullptr);
                if (::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0) {
                    error = errno;
                    break;
                }
                request = PTRACE_CONT;
            }
            entered = true;
            continue;
        }
        if (sig == SIGTRAP && (event == PTRACE_EVENT_FORK || event == PTRACE_EVENT_CLONE)) {
            unsigned long child = 0;
            ::ptrace(PTRACE_GETEVENTMSG, tid, nullptr, &child);
            call.child = static_cast<pid_t>(child);
            ::ptrace(PTRACE_SETOPTIONS, tid, nullptr,
                     reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD));
            continue;
        }
        if (event == PTRACE_EVENT_STOP) {
            if (done) {
                error = restore_thread(tid, saved);
                restored = true;
            }
            continue;  // a group stop while the call runs: carry on
        }
        if (event == 0 && sig != SIGTRAP) {
            signals.push_back(static_cast<int>(sig));  // held back until the thread is itself
            continue;
        }
    }
    if (!restored) {
        // Something failed half way: put the registers back wherever the thread stands.
        ::ptrace(PTRACE_SETOPTIONS, tid, nullptr, nullptr);
        restore_thread(tid, saved);
    }
    resend(pid, tid, signals);
    if (error != 0) {
        return refuse(clone_refusal::failed, error, "the system call could not be run");
    }
    return {};
}

bool is_interrupted_wait(long nr) {
    switch (nr) {
        case SYS_epoll_wait:
        case SYS_epoll_pwait:
#ifdef SYS_epoll_pwait2
        case SYS_epoll_pwait2:
#endif
        case SYS_rt_sigtimedwait:
        case SYS_io_getevents:
        case SYS_semtimedop:
        case SYS_semop:
            return true;
        default:
            return false;
    }
}

bool no_signal_pending(pid_t pid, pid_t tid) {
    const auto status = proc::read_file(task_path(pid, tid, "status"));
    if (!status) {
        return false;
    }
    for (const char* key : {"SigPnd", "ShdPnd"}) {
        const std::string value = proc::status_value(*status, key);
        if (value.empty() || value.find_first_not_of('0') != std::string::npos) {
            return false;
        }
    }
    return true;
}

}  // namespace

fork_result check_cloneable(pid_t pid) {
    if (!x86_64) {
        return refuse(clone_refusal::unsupported, 0, "clones are made of x86-64 processes only");
    }
    const std::string base = "/proc/" + std::to_string(pid);
    int error = 0;
    const auto status = proc::read_file(base + "/status", &error);
    if (!status) {
        return refuse(clone_refusal::process_gone, error, "the process does not exist");
    }
    const std::string seccomp = proc::status_value(*status, "Seccomp");
    if (!seccomp.empty() && seccomp != "0") {
        return refuse(clone_refusal::unsupported, 0,
                      "a seccomp filter may forbid fork (and kill the process for trying)");
    }
    const auto smaps = proc::read_file(base + "/smaps", &error);
    if (!smaps) {
        return refuse(error == ENOENT || error == ESRCH ? clone_refusal::process_gone
                                                        : clone_refusal::access_denied,
                      error, "the memory of the process cannot be inspected");
    }
    for (std::size_t at = smaps->find("VmFlags:"); at != std::string::npos;
         at = smaps->find("VmFlags:", at + 1)) {
        const std::size_t end = smaps->find('\n', at);
        const std::string flags =
            " " + smaps->substr(at + 8, end == std::string::npos ? end : end - at - 8) + " ";
        if (flags.find(" lo ") != std::string::npos) {
            return refuse(clone_refusal::locked_memory, 0, "the process has locked memory");
        }
        if (flags.find(" dc ") != std::string::npos || flags.find(" wf ") != std::string::npos) {
            return refuse(clone_refusal::not_inherited, 0,
                          "the process has memory that a fork leaves out or wipes");
        }
    }
    return {};
}

namespace {

void repair_interrupted_wait(pid_t pid, pid_t tid) {
    user_regs_struct regs{};
    if (::ptrace(PTRACE_GETREGS, tid, nullptr, &regs) != 0) {
        return;
    }
    const auto nr = static_cast<long>(regs.orig_rax);
    if (nr < 0 || static_cast<long>(regs.rax) != -EINTR || !is_interrupted_wait(nr) ||
        !no_signal_pending(pid, tid)) {
        return;
    }
    // Back onto the syscall instruction with the call's number: the wait starts again.
    regs.rax = regs.orig_rax;
    regs.orig_rax = static_cast<unsigned long long>(-1);
    regs.rip -= 2;
    ::ptrace(PTRACE_SETREGS, tid, nullptr, &regs);
}

}  // namespace

void repair_interrupted_waits(pid_t pid, const thread_freezer& freezer) {
    for (const auto& t : freezer.threads()) {
        if (t.stopped && t.pending_signal == 0) {
            repair_interrupted_wait(pid, t.tid);
        }
    }
}

fork_result inject_fork(pid_t pid, const thread_freezer& freezer, pid_t& clone) {
    clone = 0;
    if (!x86_64) {
        return refuse(clone_refusal::unsupported, 0, "clones are made of x86-64 processes only");
    }
    const pid_t tid = pick_thread(freezer);
    if (tid == 0) {
        return refuse(clone_refusal::failed, 0, "no thread of the process can run the fork");
    }
    const std::uint64_t instruction = find_syscall_instruction(pid, tid);
    if (instruction == 0) {
        return refuse(clone_refusal::unsupported, 0, "no system call instruction in the process");
    }
    injected_call call;
    call.nr = SYS_clone;
    call.args = {0, 0, 0, 0, 0, 0};  // a plain copy, with no exit signal for its parent
    call.follow_children = true;
    fork_result r = run_call(pid, tid, instruction, call);
    if (call.child > 0) {
        // Born stopped and traced; collect that first stop, and make sure it dies with us.
        int st = 0;
        if (wait_stop(call.child, st)) {
            ::ptrace(PTRACE_SETOPTIONS, call.child, nullptr,
                     reinterpret_cast<void*>(PTRACE_O_EXITKILL));
            if (r.refusal == clone_refusal::none) {
                clone = call.child;
                return r;
            }
            ::kill(call.child, SIGKILL);
            wait_stop(call.child, st);
        }
        return r.refusal != clone_refusal::none
                   ? r
                   : refuse(clone_refusal::failed, ECHILD, "the clone vanished at birth");
    }
    if (r.refusal != clone_refusal::none) {
        return r;
    }
    if (call.result < 0) {
        const int e = static_cast<int>(-call.result);
        return refuse(
            e == ENOMEM || e == EAGAIN ? clone_refusal::no_resources : clone_refusal::failed, e,
            std::string("fork failed in the process: ") + std::strerror(e));
    }
    return refuse(clone_refusal::failed, 0, "fork made no child that could be followed");
}

fork_result reap_in_target(pid_t pid, pid_t child) {
    DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    if (dir == nullptr) {
        return refuse(clone_refusal::process_gone, errno, "the process exited");
    }
    std::vector<pid_t> tids;
    while (const dirent* entry = ::readdir(dir)) {
        if (const long tid = std::strtol(entry->d_name, nullptr, 10); tid > 0) {
            tids.push_back(static_cast<pid_t>(tid));
        }
    }
    ::closedir(dir);
    // One thread suffices: stop it alone, while the others run on.
    for (pid_t tid : tids) {
        if (::ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0) {
            continue;  // gone, or a zombie main thread
        }
        int st = 0;
        if (::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0 || !wait_stop(tid, st)) {
            continue;
        }
        if ((static_cast<unsigned>(st) >> 16) != PTRACE_EVENT_STOP) {
            // Stopped on its way to a signal: let it have it, and use another thread.
            ::ptrace(PTRACE_DETACH, tid, nullptr,
                     reinterpret_cast<void*>(static_cast<long>(WSTOPSIG(st))));
            continue;
        }
        repair_interrupted_wait(pid, tid);
        fork_result r = refuse(clone_refusal::unsupported, 0, "no system call instruction");
        if (const std::uint64_t instruction = find_syscall_instruction(pid, tid);
            instruction != 0) {
            injected_call call;
            call.nr = SYS_wait4;
            call.args = {static_cast<std::uint64_t>(child), 0, WNOHANG | __WALL, 0, 0, 0};
            r = run_call(pid, tid, instruction, call);
        }
        ::ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
        return r;
    }
    return refuse(clone_refusal::failed, 0, "no thread of the process can reap the clone");
}

}  // namespace ozm::minidump
