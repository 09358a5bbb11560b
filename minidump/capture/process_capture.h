// Fills a process_snapshot from a live process, in three steps around the freeze so that the
// target stops for as short a time as possible:
//   before the freeze: what does not change while it runs (system, CPU, identity, auxv);
//   while frozen: registers, mappings, modules, stacks, the exception, the linker's list, and
//     for full memory the pages never touched;
//   after the thaw: per-thread times, descriptors, command line, environment, process times.
// Optional parts that cannot be read are left empty; only what a dump cannot do without fails.
//
//   capture_unfrozen(pid, snapshot);
//   thread_freezer freezer;  freezer.freeze(pid);
//   process_memory memory(freezer.live_thread());
//   capture_frozen(pid, freezer, memory, flags, exception, snapshot);
//   freezer.thaw();
//   capture_thawed(pid, flags, snapshot);
#pragma once

#include "minidump/capture/thread_freezer.h"
#include "minidump/snapshot/memory_reader.h"
#include "minidump/snapshot/process_snapshot.h"
#include "minidump/status.h"

#include <cstdint>
#include <optional>
#include <sys/types.h>

namespace ozm::minidump {

// Where the crashing thread's records are: `pointers` is the address of the pair of pointers,
// in the target (`in_target`) or in this process.
struct exception_request {
    std::uint32_t tid = 0;
    std::uint64_t pointers = 0;
    bool in_target = true;
};

// The most stack saved per thread, from the stack pointer (less the red zone) upwards.
inline constexpr std::uint64_t max_stack = 4u << 20;

void capture_unfrozen(pid_t pid, process_snapshot& snapshot);
status capture_frozen(pid_t pid, thread_freezer& freezer, memory_reader& memory,
                      std::uint32_t flags, const std::optional<exception_request>& exception,
                      process_snapshot& snapshot);
void capture_thawed(pid_t pid, std::uint32_t flags, process_snapshot& snapshot);

// Records the exception of `request.tid`, one of the snapshot's threads, in snapshot.exception:
// the records read from `memory` (the target's) or from this process, completed from the
// thread's own registers where the signal frame lacks them, and that thread's stack saved from
// the exception's stack pointer (snapshot.mappings must be filled). Fails when the thread is not
// one of the snapshot's or the records cannot be read.
status capture_exception(pid_t pid, memory_reader& memory, const exception_request& request,
                         process_snapshot& snapshot);

// The stack bytes to save for a stack pointer: from 128 bytes below it (the red zone) to the end
// of its mapping, at most max_stack; empty when it points at no readable mapping.
address_range stack_range(const std::vector<mapping>& maps, std::uint64_t sp);

}  // namespace ozm::minidump
