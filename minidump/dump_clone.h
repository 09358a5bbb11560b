// Writes a minidump of a process captured with capture_with_clone: the threads and registers of
// the freeze, and everything else (mappings, modules, the exception record, stacks and memory)
// read from the stopped clone, so the dump shows one moment while the process itself has long
// run on. The dump names the captured process, not the clone. Memory shared with other processes
// (MAP_SHARED) is shared with the clone too: it shows its contents at the time of writing.
//
//   status s = dump_captured(captured, fd, request);
#pragma once

#include "minidump/capture/clone_capture.h"
#include "minidump/dump_process.h"

namespace ozm::minidump {

status dump_captured(const captured_process& captured, int fd, const dump_request& request);

}  // namespace ozm::minidump
