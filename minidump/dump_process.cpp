/*
 * Dumps a live process in stages: facts that need no stop, a freeze, the frozen capture, then
 * planning and writing. Without full memory, a first plan lists what must be copied under the
 * freeze, and the threads are released once the copies exist. A second plan and the writer then
 * read through those copies and fall back to the live process for the rest.
 */
#include "minidump/dump_process.h"

#include "minidump/capture/process_memory.h"
#include "minidump/capture/thread_freezer.h"
#include "minidump/snapshot/prefetched_memory.h"
#include "minidump/writer/format.h"
#include "minidump/writer/memory_plan.h"

#include <cerrno>
#include <ctime>

namespace ozm::minidump {

status dump_process(pid_t pid, int fd, const dump_request& request) {
    if (pid <= 0 || fd < 0) {
        return status(failure::invalid_argument, 0, "no process or no file to dump into");
    }
    process_snapshot snapshot;
    capture_unfrozen(pid, snapshot);

    thread_freezer freezer;
    if (status s = freezer.freeze(pid); !s) {
        return s;
    }
    process_memory live(freezer.live_thread());
    if (status s = capture_frozen(pid, freezer, live, request.flags, request.exception, snapshot);
        !s) {
        return s;
    }
    const bool full = (request.flags & format::with_full_memory) != 0;
    // Holds no copies until prefetch is called, so a full dump, or a list over the limit, passes
    // each read straight to the live process.
    prefetched_memory memory(live);
    if (!full) {
        // Everything the snapshot names (stacks, data, control blocks, the code at the fault) is
        // copied in one go while the threads are stopped; then they run on. The memory that
        // stack words point to is chosen from those copies and read afterwards.
        const memory_plan frozen = plan_memory(
            snapshot, request.flags & ~std::uint32_t{format::with_indirectly_referenced_memory},
            live);
        std::uint64_t listed = 0;
        for (const address_range& r : frozen.list) {
            listed += r.size;
        }
        // A list of 10 MiB is copied and the threads resume; one of 20 MiB exceeds the 16 MiB
        // limit, so no copies are made and the threads stay stopped during writing.
        if (listed <= prefetch_limit) {
            memory.prefetch(frozen.list);
            if (live.gone()) {
                return status(failure::process_gone, ESRCH,
                              "the process exited while it was dumped");
            }
            freezer.thaw();
        }
    }
    // This plan uses the complete flags, including the indirectly referenced memory that the first
    // one left out.
    const memory_plan plan = plan_memory(snapshot, request.flags, memory);
    if (live.gone()) {
        return status(failure::process_gone, ESRCH, "the process exited while it was dumped");
    }
    capture_thawed(pid, request.flags, snapshot);

    write_request write;
    write.flags = request.flags;
    write.time_stamp = static_cast<std::uint32_t>(std::time(nullptr));
    write.user_streams = request.user_streams;
    const bool rewound = rewind_for_dump(fd);
    fd_output out(fd);
    status s = write_minidump(snapshot, plan, memory, write, out);
    if (s && rewound) {
        trim_after_dump(fd);
    }
    return s;
}

}  // namespace ozm::minidump
