#include "minidump/dump_clone.h"

#include "minidump/capture/clone_memory.h"
#include "minidump/capture/elf_modules.h"
#include "minidump/capture/exception_reader.h"
#include "minidump/capture/proc_files.h"
#include "minidump/capture/proc_maps.h"
#include "minidump/capture/process_memory.h"
#include "minidump/writer/format.h"
#include "minidump/writer/memory_plan.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace ozm::minidump {

namespace {

// Private anonymous pages that are neither present nor swapped out in the clone: reserved but
// never touched, so a full dump leaves them out. A fork copies the page tables of private
// memory, so the clone's pagemap tells the same as the process's at the freeze.
std::vector<address_range> untouched_pages(pid_t clone, const std::vector<mapping>& maps) {
    std::vector<address_range> out;
    const std::string path = "/proc/" + std::to_string(clone) + "/pagemap";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return out;
    }
    constexpr std::uint64_t page = 4096;
    constexpr std::uint64_t present = 1ull << 63, swapped = 1ull << 62;
    std::vector<std::uint64_t> entries(65536);
    for (const mapping& m : maps) {
        const bool anonymous = m.path.empty() || m.path == "[heap]" || m.path == "[stack]" ||
                               m.path.rfind("[anon:", 0) == 0;
        if (!anonymous || m.shared || !m.readable) {
            continue;
        }
        for (std::uint64_t at = m.start; at < m.end;) {
            const std::uint64_t pages =
                std::min<std::uint64_t>(entries.size(), (m.end - at) / page);
            const ssize_t got =
                ::pread(fd, entries.data(), pages * 8, static_cast<off_t>(at / page * 8));
            if (got <= 0) {
                break;
            }
            for (std::size_t i = 0; i < static_cast<std::size_t>(got) / 8; ++i) {
                if ((entries[i] & (present | swapped)) == 0) {
                    const std::uint64_t address = at + i * page;
                    if (!out.empty() && out.back().end() == address) {
                        out.back().size += page;
                    } else {
                        out.push_back({address, page});
                    }
                }
            }
            at += static_cast<std::uint64_t>(got) / 8 * page;
        }
    }
    ::close(fd);
    return out;
}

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
    s.pid = static_cast<std::uint32_t>(pid);

    int error = 0;
    auto maps = proc::read_file("/proc/" + std::to_string(clone) + "/maps", &error);
    if (!maps || maps->empty()) {
        return gone("the clone of process " + std::to_string(pid) + " no longer exists");
    }
    s.maps = std::move(*maps);
    s.mappings = parse_maps(s.maps);
    s.threads = captured.threads;
    for (thread_snapshot& t : s.threads) {
        if (t.context.has_integer) {
            t.stack = stack_range(s.mappings, t.context.rsp);
        }
    }

    clone_memory memory(clone);
    if (request.exception) {
        const exception_request& x = *request.exception;
        auto it = std::find_if(s.threads.begin(), s.threads.end(),
                               [&](const thread_snapshot& t) { return t.tid == x.tid; });
        if (it == s.threads.end()) {
            return status(failure::invalid_argument, 0,
                          "thread " + std::to_string(x.tid) + " is not a thread of process " +
                              std::to_string(pid));
        }
        exception_snapshot e;
        process_memory own(::getpid());
        memory_reader& source = x.in_target ? static_cast<memory_reader&>(memory) : own;
        if (status st = read_exception(source, x.pointers, x.tid, e); !st) {
            return st;
        }
        // What the signal frame does not hold comes from the thread itself.
        e.context.ds = it->context.ds;
        e.context.es = it->context.es;
        e.context.fs_base = it->context.fs_base;
        e.context.gs_base = it->context.gs_base;
        if (e.context.ss == 0) {
            e.context.ss = it->context.ss;
        }
        e.context.debug = it->context.debug;
        e.context.has_debug = it->context.has_debug;
        it->stack = stack_range(s.mappings, e.context.rsp);
        s.exception = std::move(e);
    }

    s.modules = find_modules(s.mappings, memory, captured.executable);
    if (request.flags & format::with_process_thread_data) {
        for (const thread_snapshot& t : s.threads) {
            if (t.context.fs_base != 0) {
                s.extra_memory.push_back({t.context.fs_base, 4096});
            }
        }
        const auto stat = proc::read_stat_fields("/proc/" + std::to_string(clone) + "/stat");
        const std::uint64_t arg_start = proc::stat_number(stat, 47);
        const std::uint64_t env_end = proc::stat_number(stat, 50);
        if (arg_start != 0 && env_end > arg_start && env_end - arg_start < (1u << 20)) {
            s.extra_memory.push_back({arg_start, env_end - arg_start});
        }
    }
    if (request.flags & format::with_full_memory) {
        s.untouched = untouched_pages(clone, s.mappings);
    }
    const memory_plan plan = plan_memory(s, request.flags, memory);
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
    if (result && memory.gone()) {
        return gone("the clone of process " + std::to_string(pid) + " ended during the dump");
    }
    return result;
}

}  // namespace ozm::minidump
