// Converts captured x86-64 registers into the 1232-byte AMD64 context record. The flags say what
// is valid: a thread whose registers could not be read gets a record with only the AMD64 bit, so
// readers still recognise it while showing no registers.
#pragma once

#include "minidump/snapshot/process_snapshot.h"
#include "minidump/writer/format.h"

namespace ozm::minidump {

format::amd64_context to_amd64_context(const cpu_context& context);

}  // namespace ozm::minidump
