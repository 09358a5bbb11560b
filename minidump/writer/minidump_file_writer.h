// Turns a snapshot into a minidump file: chooses the streams for the content flags, lays out the
// header, the directory and every small object first, then the memory list's bytes, then full
// memory last (so every 32-bit offset stays below 4 GiB), and streams the memory from the target
// in large chunks through one reusable buffer.
//
//   write_request request{flags, time(nullptr), {{11, comment_utf16}}};
//   fd_output out(fd);
//   status s = write_minidump(snapshot, memory, request, out);
#pragma once

#include "minidump/snapshot/memory_reader.h"
#include "minidump/snapshot/process_snapshot.h"
#include "minidump/status.h"
#include "minidump/writer/memory_plan.h"
#include "minidump/writer/output.h"

#include <cstdint>
#include <vector>

namespace ozm::minidump {

struct user_stream {
    std::uint32_t type = 0;
    std::vector<std::byte> bytes;
};

struct write_request {
    std::uint32_t flags = 0;       // the content flags (format::content)
    std::uint32_t time_stamp = 0;  // seconds since 1970
    std::vector<user_stream> user_streams;
};

// Size of the buffer that memory is copied through.
inline constexpr std::size_t copy_chunk = 4u << 20;

status write_minidump(const process_snapshot& snapshot, memory_reader& memory,
                      const write_request& request, output& out);
// The same with the memory already chosen (see plan_memory).
status write_minidump(const process_snapshot& snapshot, const memory_plan& plan,
                      memory_reader& memory, const write_request& request, output& out);

}  // namespace ozm::minidump
