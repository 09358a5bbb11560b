/*
 * Converts captured registers into the AMD64 context record of a minidump, one group at a time. A
 * group is copied only when its has_ flag is set, and its bits are added to context_flags in the
 * same step, so a reader can tell missing registers from real zeros.
 */
#include "minidump/writer/context_writer.h"

#include <cstring>

namespace ozm::minidump {

format::amd64_context to_amd64_context(const cpu_context& c) {
    format::amd64_context out{};
    out.context_flags = format::context_amd64;
    if (c.has_integer) {
        out.context_flags |=
            format::context_control | format::context_integer | format::context_segments;
        // The snapshot holds selectors and eflags as 64-bit values; the record has 16 and 32 bits
        // for them.
        out.seg_cs = static_cast<std::uint16_t>(c.cs);
        out.seg_ds = static_cast<std::uint16_t>(c.ds);
        out.seg_es = static_cast<std::uint16_t>(c.es);
        out.seg_fs = static_cast<std::uint16_t>(c.fs);
        out.seg_gs = static_cast<std::uint16_t>(c.gs);
        out.seg_ss = static_cast<std::uint16_t>(c.ss);
        out.eflags = static_cast<std::uint32_t>(c.eflags);
        out.rax = c.rax;
        out.rcx = c.rcx;
        out.rdx = c.rdx;
        out.rbx = c.rbx;
        out.rsp = c.rsp;
        out.rbp = c.rbp;
        out.rsi = c.rsi;
        out.rdi = c.rdi;
        out.r8 = c.r8;
        out.r9 = c.r9;
        out.r10 = c.r10;
        out.r11 = c.r11;
        out.r12 = c.r12;
        out.r13 = c.r13;
        out.r14 = c.r14;
        out.r15 = c.r15;
        out.rip = c.rip;
    }
    if (c.has_floating_point) {
        out.context_flags |= format::context_floating_point;
        std::memcpy(out.flt_save, c.fxsave.data(), sizeof(out.flt_save));
        // MXCSR sits at byte 24 of the FXSAVE image, and the record also keeps it in a field of
        // its own.
        std::memcpy(&out.mx_csr, c.fxsave.data() + 24, 4);
    }
    if (c.has_debug) {
        out.context_flags |= format::context_debug_registers;
        out.dr0 = c.debug[0];
        out.dr1 = c.debug[1];
        out.dr2 = c.debug[2];
        out.dr3 = c.debug[3];
        out.dr6 = c.debug[6];
        out.dr7 = c.debug[7];
    }
    return out;
}

}  // namespace ozm::minidump
