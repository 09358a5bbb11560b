/*
 * Builds a process snapshot from two sources and writes it as a minidump. Registers come from the
 * earlier freeze, and mappings, modules and memory from the clone, while system facts and
 * per-process details are read from the original pid. The mappings are parsed first because stack
 * ranges, modules and untouched pages are derived from them, and the memory plan follows once the
 * snapshot names what to save.
 */
#include "minidump/dump_clone.h"

#include "minidump/capture/clone_memory.h"
#include "minidump/capture/elf_modules.h"
#include "minidump/capture/proc_files.h"
#include "minidump/capture/proc_maps.h"
#include "minidump/capture/untouched_pages.h"
#include "minidump/writer/format.h"
#include "minidump/writer/memory_plan.h"

#include <cerrno>
#include <ctime>

namespace ozm::minidump {

namespace {

status gone(const std::string& what) {
    return status(failure::process_gone, ESRCH, what);
}

}  // namespace

status dump_captured(const captured_process& captured, int fd, const dump_request& request) {
    if (captured.clone <= 0 || fd < 0) {
        return status(failure::invalid_argument, 0, "no clone or no file to dump into");
    }
    const pid_t pid = captured.pid;
    const pid_t clone = captured.clone;
    process_snapshot s;
    capture_unfrozen(pid, s);
    // The dump carries the original pid, although the memory reads below go to the clone.
    s.pid = static_cast<std::uint32_t>(pid);

    int error = 0;
    auto maps = proc::read_file("/proc/" + std::to_string(clone) + "/maps", &error);
    // An empty text counts as gone too, since no mapping could be derived from it.
    if (!maps || maps->empty()) {
        return gone("the clone of process " + std::to_string(pid) + " no longer exists");
    }
    s.maps = std::move(*maps);
    s.mappings = parse_maps(s.maps);
    s.threads = captured.threads;
    for (thread_snapshot& t : s.threads) {
        // Without the general registers rsp is not valid, so no stack range can be looked up from
        // it.
        if (t.context.has_integer) {
            t.stack = stack_range(s.mappings, t.context.rsp);
        }
    }

    clone_memory memory(clone);
    if (request.exception) {
        if (status st = capture_exception(pid, memory, *request.exception, s); !st) {
            return st;
        }
    }

    s.modules = find_modules(s.mappings, memory, captured.executable);
    if (request.flags & format::with_process_thread_data) {
        for (const thread_snapshot& t : s.threads) {
            // A zero fs_base means there is no thread control block to save; otherwise 4096 bytes
            // from that address are added.
            if (t.context.fs_base != 0) {
                s.extra_memory.push_back({t.context.fs_base, 4096});
            }
        }
        const auto stat = proc::read_stat_fields("/proc/" + std::to_string(clone) + "/stat");
        const std::uint64_t arg_start = proc::stat_number(stat, 47);
        const std::uint64_t env_end = proc::stat_number(stat, 50);
        // The order test comes before the subtraction, which is unsigned and would wrap to a huge
        // size. A span of 1 MiB or more is left out.
        if (arg_start != 0 && env_end > arg_start && env_end - arg_start < (1u << 20)) {
            s.extra_memory.push_back({arg_start, env_end - arg_start});
        }
    }
    if (request.flags & format::with_full_memory) {
        // A fork copies the page tables of private memory, so the clone's pagemap tells the same
        // as the process's at the freeze.
        s.untouched = untouched_pages(clone, s.mappings, zero_page::touched);
    }
    const memory_plan plan = plan_memory(s, request.flags, memory);
    // Planning reads memory, so a clone that has ended shows up here, before anything is written
    // to the file.
    if (memory.gone()) {
        return gone("the clone of process " + std::to_string(pid) + " ended during the dump");
    }
    // Times, thread names, descriptors, command line and environment of the process itself.
    capture_thawed(pid, request.flags, s);

    write_request write;
    write.flags = request.flags;
    write.time_stamp = static_cast<std::uint32_t>(std::time(nullptr));
    write.user_streams = request.user_streams;
    fd_output out(fd);
    status result = write_minidump(s, plan, memory, write, out);
    // Reads from a vanished process just return 0 bytes, so the write can succeed with memory
    // absent; this turns that result into a failure.
    if (result && memory.gone()) {
        return gone("the clone of process " + std::to_string(pid) + " ended during the dump");
    }
    return result;
}

}  // namespace ozm::minidump
