// Reads the crash record that a signal handler leaves for the dumper: at `pointers` lies a pair
// of addresses (the handler's siginfo_t and ucontext_t), from which come the signal, its code,
// the fault address and the registers at the fault (general registers from the ucontext,
// FXSAVE image through its fpregs pointer). Everything is read through a memory_reader and
// checked, so a wrong address or a corrupt record gives a clear failure, never a crash.
//
//   exception_snapshot e;
//   if (status s = read_exception(memory, pointers, tid, e); !s) return s;
#pragma once

#include "minidump/snapshot/memory_reader.h"
#include "minidump/snapshot/process_snapshot.h"
#include "minidump/status.h"

#include <cstdint>

namespace ozm::minidump {

status read_exception(memory_reader& memory, std::uint64_t pointers, std::uint32_t tid,
                      exception_snapshot& out);

}  // namespace ozm::minidump
