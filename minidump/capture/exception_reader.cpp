/*
 * Rebuilds an exception from the signal information and signal context that a process holds in its
 * memory. `read_exception` follows a pair of pointers to the two records, copies the signal
 * number, code and registers out by fixed offsets, and then decides which address the exception is
 * reported at. The required reads and the signal check come before the first write to `out`, so an
 * error return leaves it as it was. Floating-point state is optional and its absence is no error.
 */
#include "minidump/capture/exception_reader.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace ozm::minidump {

namespace {

// The kernel's x86-64 signal frame records, by offset (glibc's ucontext_t is larger than what
// the kernel fills, so only these prefixes are read).
constexpr std::size_t siginfo_size = 128;
constexpr std::size_t ucontext_flags_at = 0;
// The flags (8 bytes), the link (8) and the signal stack record (24) come first, which makes 40.
// The 23 registers take 184 bytes, so the fpregs pointer is at 224 and the prefix ends at 232.
constexpr std::size_t mcontext_at = 40;  // gregs[23], then the fpregs pointer
constexpr std::size_t fpregs_pointer_at = mcontext_at + 23 * 8;
constexpr std::size_t ucontext_prefix = fpregs_pointer_at + 8;
constexpr std::uint64_t uc_sigcontext_ss = 2;
// The kernel puts the FXSAVE area a little above the ucontext on the signal stack.
constexpr std::uint64_t fpregs_max_distance = 64 * 1024;

// The values are indexes into `gregs`, so the order is the kernel's and must not change: `r8` is
// 0, `rip` is 16, `csgsfs` is 18.
enum greg {
    r8,
    r9,
    r10,
    r11,
    r12,
    r13,
    r14,
    r15,
    rdi,
    rsi,
    rbp,
    rbx,
    rdx,
    rax,
    rcx,
    rsp,
    rip,
    efl,
    csgsfs
};

std::string hex(std::uint64_t v) {
    char text[32];
    std::snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

bool fault_signal(int signo) {
    return signo == SIGSEGV || signo == SIGBUS || signo == SIGILL || signo == SIGFPE ||
           signo == SIGTRAP || signo == SIGSYS;
}

}  // namespace

status read_exception(memory_reader& memory, std::uint64_t pointers, std::uint32_t tid,
                      exception_snapshot& out) {
    std::uint64_t addresses[2] = {};
    // The first address leads to the signal information, the second to the context.
    if (pointers == 0 || !read_value(memory, pointers, addresses)) {
        return status(failure::bad_exception_record, 0,
                      "the exception pointers at " + hex(pointers) + " cannot be read");
    }
    std::byte siginfo[siginfo_size];
    if (memory.read(addresses[0], siginfo) != sizeof(siginfo)) {
        return status(failure::bad_exception_record, 0,
                      "the signal information at " + hex(addresses[0]) + " cannot be read");
    }
    std::byte ucontext[ucontext_prefix];
    if (memory.read(addresses[1], ucontext) != sizeof(ucontext)) {
        return status(failure::bad_exception_record, 0,
                      "the signal context at " + hex(addresses[1]) + " cannot be read");
    }
    std::int32_t signo = 0, code = 0;
    std::memcpy(&signo, siginfo, 4);
    // The code is at offset 8; the four bytes between it and the signal number hold the errno
    // value, which is not used.
    std::memcpy(&code, siginfo + 8, 4);
    if (signo <= 0 || signo > 64) {
        return status(failure::invalid_argument, 0,
                      "the signal information holds no signal (" + std::to_string(signo) + ")");
    }
    std::uint64_t gregs[23];
    std::memcpy(gregs, ucontext + mcontext_at, sizeof(gregs));
    std::uint64_t uc_flags = 0, fpregs = 0;
    std::memcpy(&uc_flags, ucontext + ucontext_flags_at, 8);
    std::memcpy(&fpregs, ucontext + fpregs_pointer_at, 8);

    out.tid = tid;
    out.code = static_cast<std::uint32_t>(signo);
    out.flags = static_cast<std::uint32_t>(code);
    cpu_context& c = out.context;
    c.r8 = gregs[r8];
    c.r9 = gregs[r9];
    c.r10 = gregs[r10];
    c.r11 = gregs[r11];
    c.r12 = gregs[r12];
    c.r13 = gregs[r13];
    c.r14 = gregs[r14];
    c.r15 = gregs[r15];
    c.rdi = gregs[rdi];
    c.rsi = gregs[rsi];
    c.rbp = gregs[rbp];
    c.rbx = gregs[rbx];
    c.rdx = gregs[rdx];
    c.rax = gregs[rax];
    c.rcx = gregs[rcx];
    c.rsp = gregs[rsp];
    c.rip = gregs[rip];
    c.eflags = gregs[efl];
    // Four 16-bit selectors share this word, lowest first: cs, gs, fs, ss. 0x002b000000000033
    // gives cs 0x33, gs 0, fs 0 and ss 0x2b.
    c.cs = gregs[csgsfs] & 0xffff;
    c.gs = (gregs[csgsfs] >> 16) & 0xffff;
    c.fs = (gregs[csgsfs] >> 32) & 0xffff;
    // The top 16 bits hold ss only when the kernel sets this flag; without it `c.ss` is left
    // alone.
    if (uc_flags & uc_sigcontext_ss) {
        c.ss = (gregs[csgsfs] >> 48) & 0xffff;
    }
    c.has_integer = true;
    // The pointer comes from the target's memory, so it is followed only when it lies above the
    // context by less than 64 KiB. The first comparison keeps the subtraction from wrapping. If
    // any test fails, the integer registers still stand and `has_floating_point` is not set.
    if (fpregs > addresses[1] && fpregs - addresses[1] < fpregs_max_distance &&
        memory.read(fpregs, c.fxsave) == c.fxsave.size()) {
        c.has_floating_point = true;
    }

    std::uint64_t fault_address = 0;
    std::memcpy(&fault_address, siginfo + 16, 8);
    // The bytes at offset 16 are a union, and a positive code on a fault signal means they hold
    // the fault address. A SIGSEGV with code 1 reports that address; a SIGSEGV sent by `kill` has
    // code 0, holds the sender's pid and uid there, and reports `rip`.
    if (fault_signal(signo) && code > 0) {
        out.address = fault_address;
    } else {
        // Sent by a process (kill, raise, abort): the sender's pid and uid are the details, and
        // the exception happened where the thread was.
        out.address = c.rip;
        // Other signals with a positive code come here too, but name no sender, so `parameters` is
        // not set for them.
        if (code <= 0) {
            std::uint32_t pid = 0, uid = 0;
            std::memcpy(&pid, siginfo + 16, 4);
            std::memcpy(&uid, siginfo + 20, 4);
            out.parameters = {pid, uid};
        }
    }
    return {};
}

}  // namespace ozm::minidump
