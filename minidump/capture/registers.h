// Reads a stopped thread's registers: the general registers (with fs_base), the FXSAVE image
// and the debug registers. Each part that cannot be read is left marked invalid.
//
//   cpu_context c;
//   int error = read_registers(tid, c);   // 0, or errno of the general registers
#pragma once

#include "minidump/snapshot/process_snapshot.h"

#include <sys/types.h>

namespace ozm::minidump {

int read_registers(pid_t tid, cpu_context& context);

}  // namespace ozm::minidump
