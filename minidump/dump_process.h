// Writes a minidump of a live process into an open file: freezes it, captures what the content
// flags ask for, and writes the streams. For dumps without full memory the stacks, module data
// and control blocks are copied while the threads are stopped and the file is written after
// they run again, so the target pauses only for the capture (the small windows of memory that
// stack words point to are read after the threads resume); full-memory dumps keep the target
// stopped until the last byte.
// Whatever happens (including this process being killed) the target is left running.
//
//   dump_request request{flags, {{11, comment}}, exception_request{tid, address, true}};
//   status s = dump_process(pid, fd, request);
//   if (!s) log(s.message());   // s.kind() tells access denied, gone, disk full, ...
#pragma once

#include "minidump/capture/process_capture.h"
#include "minidump/status.h"
#include "minidump/writer/minidump_file_writer.h"

#include <optional>
#include <sys/types.h>
#include <vector>

namespace ozm::minidump {

struct dump_request {
    std::uint32_t flags = 0;
    std::vector<user_stream> user_streams;
    std::optional<exception_request> exception;
};

// Memory up to this size is copied while the target is stopped; more keeps it stopped.
inline constexpr std::uint64_t prefetch_limit = 16u << 20;

status dump_process(pid_t pid, int fd, const dump_request& request);

}  // namespace ozm::minidump
