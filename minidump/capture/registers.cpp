/*
 * Fills a cpu_context through ptrace in three steps: general registers, floating point state,
 * debug registers. Only the first decides the return value; the others just leave their has_ flag
 * false when they fail. The thread must be in a ptrace stop, and the call must come from the very
 * thread that traces it.
 */
#include "minidump/capture/registers.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <elf.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/user.h>

namespace ozm::minidump {

int read_registers(pid_t tid, cpu_context& c) {
    user_regs_struct regs{};
    iovec iov{&regs, sizeof(regs)};
    if (::ptrace(PTRACE_GETREGSET, tid, reinterpret_cast<void*>(NT_PRSTATUS), &iov) != 0) {
        return errno;
    }
    // The kernel sets iov_len to the bytes it wrote, so a shorter register set shows up here,
    // before anything is stored in the context.
    if (iov.iov_len != sizeof(regs)) {
        return EINVAL;  // not a 64-bit thread
    }
    c.r15 = regs.r15;
    c.r14 = regs.r14;
    c.r13 = regs.r13;
    c.r12 = regs.r12;
    c.rbp = regs.rbp;
    c.rbx = regs.rbx;
    c.r11 = regs.r11;
    c.r10 = regs.r10;
    c.r9 = regs.r9;
    c.r8 = regs.r8;
    c.rax = regs.rax;
    c.rcx = regs.rcx;
    c.rdx = regs.rdx;
    c.rsi = regs.rsi;
    c.rdi = regs.rdi;
    c.orig_rax = regs.orig_rax;
    c.rip = regs.rip;
    c.cs = regs.cs;
    c.eflags = regs.eflags;
    c.rsp = regs.rsp;
    c.ss = regs.ss;
    c.fs_base = regs.fs_base;
    c.gs_base = regs.gs_base;
    c.ds = regs.ds;
    c.es = regs.es;
    c.fs = regs.fs;
    c.gs = regs.gs;
    c.has_integer = true;

    user_fpregs_struct fp{};
    iovec fpiov{&fp, sizeof(fp)};
    if (::ptrace(PTRACE_GETREGSET, tid, reinterpret_cast<void*>(NT_PRFPREG), &fpiov) == 0 &&
        fpiov.iov_len == sizeof(fp)) {
        static_assert(sizeof(fp) == 512);
        std::memcpy(c.fxsave.data(), &fp, sizeof(fp));
        c.has_floating_point = true;
    }

    // DR7 says which breakpoints are enabled; the address registers of disabled ones mean
    // nothing, so they are only read when one is (each read is a system call per thread).
    auto peek = [tid](int i, std::uint64_t& value) {
        // The peeked word is itself the return value, so -1 can be real data; only an errno
        // cleared beforehand tells it from a failure.
        errno = 0;
        const long v = ::ptrace(PTRACE_PEEKUSER, tid,
                                reinterpret_cast<void*>(offsetof(struct user, u_debugreg) + i * 8),
                                nullptr);
        value = static_cast<std::uint64_t>(v);
        return errno == 0;
    };
    c.has_debug = peek(7, c.debug[7]) && peek(6, c.debug[6]);
    // The low eight bits enable the four breakpoints: 0x401 leads to reading the addresses, 0x400
    // does not.
    if (c.has_debug && (c.debug[7] & 0xff) != 0) {
        for (int i = 0; i < 4; ++i) {
            // One failed read clears the flag and skips the remaining ones, so debug may then be
            // partly filled.
            c.has_debug = c.has_debug && peek(i, c.debug[static_cast<std::size_t>(i)]);
        }
    }
    return 0;
}

}  // namespace ozm::minidump
