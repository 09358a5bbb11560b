/*
 * Fills a process_snapshot in three steps around a freeze, so that the target is held only for
 * what must be consistent. capture_unfrozen reads system data, modules and fixed process data;
 * capture_frozen reads the mappings again, takes registers, stacks and the optional crash record,
 * and keeps the early modules if the mapping text is unchanged; capture_thawed adds times, names,
 * handles and strings. The steps share the snapshot and run in that order, since each builds on
 * what the earlier ones stored. Most data that cannot be read is left empty or zero, but
 * unreadable mappings at the freeze or a bad crash record end the capture with a failure.
 */
#include "minidump/capture/process_capture.h"

#include "minidump/capture/elf_modules.h"
#include "minidump/capture/exception_reader.h"
#include "minidump/capture/proc_files.h"
#include "minidump/capture/proc_maps.h"
#include "minidump/capture/process_memory.h"
#include "minidump/capture/registers.h"
#include "minidump/capture/untouched_pages.h"
#include "minidump/writer/format.h"

#include <algorithm>
#include <cerrno>
#include <cpuid.h>
#include <cstring>
#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace ozm::minidump {

namespace {

std::string proc_path(pid_t pid, const char* leaf) {
    return "/proc/" + std::to_string(pid) + "/" + leaf;
}

void capture_system(system_snapshot& s) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0, &a, &b, &c, &d)) {
        // CPUID leaf 0 spells the vendor name in the order EBX, EDX, ECX, not in register order.
        s.vendor_id = {b, d, c};
    }
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        s.version_information = a;
        s.feature_information = d;
        // The extended family and model bits are merged in here. For a = 0x906EA the family is 6,
        // the model 0xE with extension 9 makes 0x9E, and the stepping is 0xA, so the level becomes
        // 6 and the revision 0x9EA.
        unsigned family = (a >> 8) & 0xf;
        unsigned model = (a >> 4) & 0xf;
        if (family == 0xf) {
            family += (a >> 20) & 0xff;
        }
        if (family >= 6) {
            model |= ((a >> 16) & 0xf) << 4;
        }
        s.processor_level = static_cast<std::uint16_t>(family);
        s.processor_revision = static_cast<std::uint16_t>((model << 8) | (a & 0xf));
    }
    if (__get_cpuid(0x80000001, &a, &b, &c, &d)) {
        s.amd_extended_features = b;
    }
    const long cpus = ::sysconf(_SC_NPROCESSORS_CONF);
    // The clamp keeps the narrowing cast from wrapping, and turns the -1 of a failed sysconf into
    // 1.
    s.processor_count = static_cast<std::uint8_t>(std::clamp<long>(cpus, 1, 255));
    utsname u{};
    if (::uname(&u) == 0) {
        s.os_description =
            std::string(u.sysname) + " " + u.release + " " + u.version + " " + u.machine;
        unsigned major = 0, minor = 0, build = 0;
        // Parsing stops at the first character that does not fit: "6.8.0-45-generic" gives 6, 8
        // and 0. Numbers that are not reached keep their 0.
        std::sscanf(u.release, "%u.%u.%u", &major, &minor, &build);
        s.major_version = major;
        s.minor_version = minor;
        s.build_number = build;
    }
}

// Walks the vector as pairs of 64-bit words, type then value; a partial pair at the end is
// ignored. A missing type gives 0, the same as a stored 0, and capture_dso_debug treats both as
// absent.
std::uint64_t auxv_value(const std::string& auxv, std::uint64_t type) {
    for (std::size_t at = 0; at + 16 <= auxv.size(); at += 16) {
        std::uint64_t entry[2];
        std::memcpy(entry, auxv.data() + at, 16);
        if (entry[0] == type) {
            return entry[1];
        }
    }
    return 0;
}

// A NUL-terminated string of the target, at most `limit` bytes.
std::string read_c_string(memory_reader& memory, std::uint64_t address, std::size_t limit = 4096) {
    std::string out;
    char chunk[256];
    while (out.size() < limit) {
        // A short read is not the end of the string: the next round goes on from the first byte
        // not yet read, and only a read of nothing stops the loop. An unreadable address therefore
        // gives an empty string, and a string cut off by unreadable memory gives its readable
        // part.
        const std::size_t got =
            memory.read(address + out.size(), std::as_writable_bytes(std::span(chunk)));
        if (got == 0) {
            break;
        }
        const auto* nul = static_cast<const char*>(std::memchr(chunk, 0, got));
        if (nul != nullptr) {
            out.append(chunk, static_cast<std::size_t>(nul - chunk));
            return out;
        }
        out.append(chunk, got);
    }
    return out;
}

// The dynamic linker's r_debug and link_map list, found through the executable's DT_DEBUG.
std::optional<dso_debug_snapshot> capture_dso_debug(const std::string& auxv,
                                                    memory_reader& memory) {
    const std::uint64_t phdr = auxv_value(auxv, AT_PHDR);
    const std::uint64_t phnum = auxv_value(auxv, AT_PHNUM);
    // These values come from the target and size the vector below, so the count is bounded before
    // anything is allocated.
    if (phdr == 0 || phnum == 0 || phnum > 256) {
        return std::nullopt;
    }
    std::vector<Elf64_Phdr> phdrs(phnum);
    if (memory.read(phdr, std::as_writable_bytes(std::span(phdrs))) != phnum * sizeof(Elf64_Phdr)) {
        return std::nullopt;
    }
    std::uint64_t bias = 0;
    const Elf64_Phdr* dynamic = nullptr;
    for (const Elf64_Phdr& p : phdrs) {
        if (p.p_type == PT_PHDR) {
            // AT_PHDR is where the table lies at run time and p_vaddr where it was linked, so the
            // difference is the load bias. With phdr 0x555555554040 and p_vaddr 0x40 it is
            // 0x555555554000. Without a PT_PHDR entry the bias stays 0.
            bias = phdr - p.p_vaddr;
        } else if (p.p_type == PT_DYNAMIC) {
            dynamic = &p;
        }
    }
    if (dynamic == nullptr || dynamic->p_memsz > 65536) {
        return std::nullopt;
    }
    dso_debug_snapshot d;
    d.dynamic = bias + dynamic->p_vaddr;
    std::vector<Elf64_Dyn> entries(dynamic->p_memsz / sizeof(Elf64_Dyn));
    const std::size_t got = memory.read(d.dynamic, std::as_writable_bytes(std::span(entries)));
    // After a short read only the entries that arrived whole are kept.
    entries.resize(got / sizeof(Elf64_Dyn));
    std::uint64_t r_debug_address = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].d_tag == DT_DEBUG) {
            r_debug_address = entries[i].d_un.d_ptr;
        }
        if (entries[i].d_tag == DT_NULL) {
            // The terminator itself is kept, so the saved bytes still form a complete dynamic
            // section; whatever follows it is dropped. This ends the loop's use of the old size.
            entries.resize(i + 1);
            break;
        }
    }
    const auto* raw = reinterpret_cast<const std::byte*>(entries.data());
    d.dynamic_bytes.assign(raw, raw + entries.size() * sizeof(Elf64_Dyn));
    r_debug debug{};
    // The dynamic linker fills in DT_DEBUG at run time, so it can still be 0 early in the life of
    // a process. The dynamic section is returned even then, without any link maps.
    if (r_debug_address == 0 || !read_value(memory, r_debug_address, debug)) {
        return d;
    }
    d.version = static_cast<std::uint32_t>(debug.r_version);
    d.brk = debug.r_brk;
    d.ldbase = debug.r_ldbase;
    auto next = reinterpret_cast<std::uint64_t>(debug.r_map);
    // The list lies in the target's memory and may be damaged; the bound ends the walk even if the
    // links form a circle. An entry that cannot be read ends it too, keeping those already found.
    for (int n = 0; next != 0 && n < 4096; ++n) {
        link_map entry{};
        if (!read_value(memory, next, entry)) {
            break;
        }
        d.link_maps.push_back({entry.l_addr,
                               read_c_string(memory, reinterpret_cast<std::uint64_t>(entry.l_name)),
                               reinterpret_cast<std::uint64_t>(entry.l_ld)});
        next = reinterpret_cast<std::uint64_t>(entry.l_next);
    }
    return d;
}

// Names the kind of a descriptor from its link text where the kernel gives one of its prefixes,
// and asks stat only for the rest. A failed stat, as when the descriptor has been closed
// meanwhile, falls through to "File".
std::string handle_type(pid_t pid, int fd, const std::string& target) {
    if (target.rfind("pipe:", 0) == 0) {
        return "Pipe";
    }
    if (target.rfind("socket:", 0) == 0) {
        return "Socket";
    }
    if (target.rfind("anon_inode:", 0) == 0) {
        static const std::pair<const char*, const char*> kinds[] = {
            {"[eventfd]", "EventFd"},   {"[eventpoll]", "EventPoll"}, {"[timerfd]", "TimerFd"},
            {"[signalfd]", "SignalFd"}, {"inotify", "Inotify"},       {"[pidfd]", "PidFd"},
        };
        for (const auto& [name, kind] : kinds) {
            if (target.find(name) != std::string::npos) {
                return kind;
            }
        }
        return "AnonInode";
    }
    struct stat st {};
    const std::string link = proc_path(pid, "fd/") + std::to_string(fd);
    // stat follows the /proc link to the open object. This is how a named FIFO is recognised,
    // because its link shows an ordinary path and not "pipe:".
    if (::stat(link.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            return "Directory";
        }
        if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
            return "Device";
        }
        if (S_ISFIFO(st.st_mode)) {
            return "Pipe";
        }
    }
    return "File";
}

std::vector<handle_snapshot> capture_handles(pid_t pid) {
    std::vector<handle_snapshot> out;
    DIR* dir = ::opendir(proc_path(pid, "fd").c_str());
    if (dir == nullptr) {
        return out;
    }
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which are not numbers.
        if (*end != '\0' || end == entry->d_name) {
            continue;
        }
        char target[4096];
        const std::string link = proc_path(pid, "fd/") + entry->d_name;
        const ssize_t n = ::readlink(link.c_str(), target, sizeof(target));
        handle_snapshot h;
        h.handle = static_cast<std::uint64_t>(fd);
        // readlink adds no terminating NUL, so the string is built from the returned length. A
        // descriptor whose link cannot be read is still listed, with an empty name.
        h.object = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
        h.type = handle_type(pid, static_cast<int>(fd), h.object);
        out.push_back(std::move(h));
    }
    ::closedir(dir);
    // readdir promises no order.
    std::sort(out.begin(), out.end(), [](const handle_snapshot& a, const handle_snapshot& b) {
        return a.handle < b.handle;
    });
    return out;
}

std::uint64_t boot_time_seconds() {
    const auto stat = proc::read_file("/proc/stat");
    if (!stat) {
        return 0;
    }
    const auto at = stat->find("\nbtime ");
    // The offset 7 is the length of "\nbtime ", newline included, so the conversion starts at the
    // digits.
    return at == std::string::npos ? 0 : std::strtoull(stat->c_str() + at + 7, nullptr, 10);
}

}  // namespace

// The path behind /proc/PID/exe, or an empty string when the link cannot be read. The kernel
// appends " (deleted)" once the file is unlinked; it is cut off here as parse_maps does, so both
// spell the same path alike.
static std::string executable_path(pid_t pid) {
    char path[4096];
    const ssize_t n = ::readlink(proc_path(pid, "exe").c_str(), path, sizeof(path));
    std::string p = n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
    constexpr std::string_view deleted = " (deleted)";
    if (p.ends_with(deleted)) {
        p.resize(p.size() - deleted.size());
    }
    return p;
}

// Picks the part of the stack to save for a stack pointer; an empty range means there is none.
// `maps` must be sorted by start address, because the mapping that may hold sp is taken as the one
// just before the first that starts above it.
address_range stack_range(const std::vector<mapping>& maps, std::uint64_t sp) {
    // /proc lists mappings in address order.
    auto after = std::upper_bound(maps.begin(), maps.end(), sp,
                                  [](std::uint64_t a, const mapping& m) { return a < m.start; });
    if (after != maps.begin()) {
        const std::size_t i = static_cast<std::size_t>(after - maps.begin()) - 1;
        const mapping& m = maps[i];
        // sp lies in a gap between mappings.
        if (sp >= m.end) {
            return {};
        }
        if (!m.readable) {
            // A stack pointer in a guard page (an overflow): save the stack mapping above it.
            if (i + 1 < maps.size() && maps[i + 1].start == m.end && maps[i + 1].readable) {
                return {m.end, std::min(max_stack, maps[i + 1].size())};
            }
            return {};
        }
        // The x86-64 ABI lets a function use 128 bytes below sp, so the range starts there, but
        // not below the mapping. With m.start 0x1000, sp 0x1200 gives 0x1180, while sp 0x1040
        // gives 0x1000. The cap by max_stack cuts the far end, so the newest frames are kept.
        const std::uint64_t start = sp - m.start >= 128 ? sp - 128 : m.start;
        return {start, std::min(max_stack, m.end - start)};
    }
    return {};
}

// Needs s.threads and s.mappings filled in already. The snapshot is changed only after the record
// has been read, so a failure leaves it as it was.
status capture_exception(pid_t pid, memory_reader& memory, const exception_request& request,
                         process_snapshot& s) {
    auto it = std::find_if(s.threads.begin(), s.threads.end(),
                           [&](const thread_snapshot& t) { return t.tid == request.tid; });
    if (it == s.threads.end()) {
        return status(failure::invalid_argument, 0,
                      "thread " + std::to_string(request.tid) + " is not a thread of process " +
                          std::to_string(pid));
    }
    exception_snapshot e;
    // The two addresses in the request are valid in one process only: the target when in_target is
    // set, otherwise the one running this code.
    process_memory own(::getpid());
    memory_reader& source = request.in_target ? memory : own;
    if (status st = read_exception(source, request.pointers, request.tid, e); !st) {
        return st;
    }
    // What the signal frame does not hold comes from the thread itself.
    e.context.ds = it->context.ds;
    e.context.es = it->context.es;
    e.context.fs_base = it->context.fs_base;
    e.context.gs_base = it->context.gs_base;
    // A zero ss means that the record gave no selector; a nonzero one belongs to the fault and is
    // kept.
    if (e.context.ss == 0) {
        e.context.ss = it->context.ss;
    }
    e.context.debug = it->context.debug;
    e.context.has_debug = it->context.has_debug;
    // By now the thread has moved on from the fault, perhaps to an alternate signal stack. The
    // range computed from its current registers is replaced by one around the rsp of the fault.
    it->stack = stack_range(s.mappings, e.context.rsp);
    s.exception = std::move(e);
    return {};
}

// Gathers everything that may be read while the target still runs, which shortens the freeze. It
// reports no failure: a file that cannot be read leaves its text empty. s.maps and s.auxv are
// inputs to capture_frozen, so this must come first.
void capture_unfrozen(pid_t pid, process_snapshot& s) {
    s.pid = static_cast<std::uint32_t>(pid);
    capture_system(s.system);
    s.cpu_info = proc::read_file("/proc/cpuinfo").value_or("");
    s.lsb_release = proc::read_file("/etc/lsb-release").value_or("");
    if (s.lsb_release.empty()) {
        s.lsb_release = proc::read_file("/etc/os-release").value_or("");
    }
    s.proc_status = proc::read_file(proc_path(pid, "status")).value_or("");
    s.auxv = proc::read_file(proc_path(pid, "auxv")).value_or("");
    // The modules' ELF headers and build ids do not change while the process runs: read them
    // now, so the freeze only has to check that the mappings are still the same.
    s.maps = proc::read_file(proc_path(pid, "maps")).value_or("");
    if (!s.maps.empty()) {
        process_memory memory(pid);
        s.modules = find_modules(parse_maps(s.maps), memory, executable_path(pid));
    }
    // The arguments and environment area is fixed at exec; it is saved with the process data.
    const auto stat = proc::read_stat_fields(proc_path(pid, "stat"));
    // Indexes are one below the field numbers of the stat line: 47 is field 48, the start of the
    // arguments, and 50 is field 51, the end of the environment. The kernel shows 0 there to a
    // reader without ptrace access.
    const std::uint64_t arg_start = proc::stat_number(stat, 47);
    const std::uint64_t env_end = proc::stat_number(stat, 50);
    // env_end is compared first because the unsigned subtraction would wrap if it were the
    // smaller. Areas of 1 MiB or more are left out.
    if (arg_start != 0 && env_end > arg_start && env_end - arg_start < (1u << 20)) {
        s.extra_memory.push_back({arg_start, env_end - arg_start});
    }
    for (const char* key : {"Uid", "Gid", "Groups", "CapInh", "CapPrm", "CapEff", "CapBnd",
                            "CapAmb", "NoNewPrivs", "Seccomp"}) {
        // An absent key still gives its line, with an empty value.
        s.token += std::string(key) + ":\t" + proc::status_value(s.proc_status, key) + "\n";
    }
}

// Takes what must agree with each other while the threads are stopped. The order matters: the
// mappings come first because the stack ranges are looked up in them, then the threads, then the
// exception, which replaces one thread's stack. Threads and extra memory are appended, so a
// snapshot is good for one call.
status capture_frozen(pid_t pid, thread_freezer& freezer, memory_reader& memory,
                      std::uint32_t flags, const std::optional<exception_request>& exception,
                      process_snapshot& s) {
    const pid_t live = freezer.live_thread();
    // Through a live thread: the leader's files are empty once the main thread has exited.
    const std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(live);
    int error = 0;
    auto maps_text = proc::read_file(task + "/maps", &error);
    if (!maps_text) {
        return status(
            error == ENOENT || error == ESRCH ? failure::process_gone : failure::access_denied,
            error, "the mappings of process " + std::to_string(pid) + " cannot be read");
    }
    // The early text is set aside before s.maps is replaced, for the comparison that decides
    // whether the modules still hold.
    const std::string early_maps = std::move(s.maps);
    s.maps = std::move(*maps_text);
    s.mappings = parse_maps(s.maps);

    // The results are matched to the freezer's threads by index.
    auto registers = freezer.read_all_registers();
    for (std::size_t i = 0; i < freezer.threads().size(); ++i) {
        const thread_freezer::thread& t = freezer.threads()[i];
        thread_snapshot th;
        th.tid = static_cast<std::uint32_t>(t.tid);
        th.error = registers[i].first;
        th.context = registers[i].second;
        // A thread whose registers could not be read has no rsp to look up. It is still listed,
        // with its error and no stack, so the thread list stays complete.
        if (th.context.has_integer) {
            th.stack = stack_range(s.mappings, th.context.rsp);
        }
        s.threads.push_back(std::move(th));
    }

    if (exception) {
        if (status st = capture_exception(pid, memory, *exception, s); !st) {
            return st;
        }
    }

    // The whole text is compared, so even a grown heap causes a new search; that costs time in the
    // freeze but never keeps modules from outdated mappings.
    if (s.maps != early_maps || s.modules.empty()) {
        // The mappings changed since they were read before the freeze (or could not be read
        // then): find the modules again, now that nothing moves.
        s.modules = find_modules(s.mappings, memory, executable_path(pid));
    }
    s.dso_debug = capture_dso_debug(s.auxv, memory);

    if (flags & format::with_process_thread_data) {
        for (const thread_snapshot& t : s.threads) {
            // On x86-64 Linux the FS base is the thread pointer, so this saves 4096 bytes from
            // each thread's control block upwards. A base of 0 means the thread has none, or that
            // its registers were not read.
            if (t.context.fs_base != 0) {
                s.extra_memory.push_back({t.context.fs_base, 4096});
            }
        }
    }
    if (flags & format::with_full_memory) {
        s.untouched = untouched_pages(live, s.mappings, zero_page::untouched);
    }
    return {};
}

// Adds data that needs no stopped threads. The process may have exited by now, in which case the
// reads give nothing and the fields keep their defaults. s.threads must already hold the threads
// seen at the freeze, as no new ones are looked for.
void capture_thawed(pid_t pid, std::uint32_t flags, process_snapshot& s) {
    // sysconf returns -1 on failure; the lower bound of 1 keeps the divisions below from dividing
    // by zero or by a huge unsigned number.
    const std::uint64_t ticks =
        static_cast<std::uint64_t>(std::max<long>(1, ::sysconf(_SC_CLK_TCK)));
    const std::uint64_t boot = boot_time_seconds();
    const auto stat = proc::read_stat_fields(proc_path(pid, "stat"));
    if (!stat.empty()) {
        s.has_times = true;
        s.user_time = static_cast<std::uint32_t>(proc::stat_number(stat, 13) / ticks);
        s.kernel_time = static_cast<std::uint32_t>(proc::stat_number(stat, 14) / ticks);
        // The start time counts ticks since boot. With 100 ticks a second, 12345 ticks are 123
        // whole seconds, added to the boot time in Unix seconds.
        s.create_time = static_cast<std::uint32_t>(boot + proc::stat_number(stat, 21) / ticks);
    }
    if (flags & format::with_thread_info) {
        constexpr std::uint64_t epoch_1601 = 11644473600ull;
        for (thread_snapshot& t : s.threads) {
            const std::string base =
                "/proc/" + std::to_string(pid) + "/task/" + std::to_string(t.tid);
            const auto fields = proc::read_stat_fields(base + "/stat");
            if (!fields.empty()) {
                // Thread times are in units of 100 ns, unlike the whole seconds above. At 100
                // ticks a second one tick is 100000 units. The creation time also counts from 1601
                // instead of 1970, hence the added epoch.
                const std::uint64_t unit = 10000000 / ticks;
                t.user_time = proc::stat_number(fields, 13) * unit;
                t.kernel_time = proc::stat_number(fields, 14) * unit;
                t.create_time =
                    (boot + epoch_1601) * 10000000 + proc::stat_number(fields, 21) * unit;
            }
            cpu_set_t set;
            CPU_ZERO(&set);
            if (::sched_getaffinity(static_cast<pid_t>(t.tid), sizeof(set), &set) == 0) {
                // The mask has 64 bits, so higher CPUs are not recorded; shifting by 64 or more
                // would be undefined.
                for (int cpu = 0; cpu < 64; ++cpu) {
                    if (CPU_ISSET(cpu, &set)) {
                        t.affinity |= 1ull << cpu;
                    }
                }
            }
            t.name = proc::read_file(base + "/comm").value_or("");
            // The kernel ends comm with a newline that is not part of the name.
            if (!t.name.empty() && t.name.back() == '\n') {
                t.name.pop_back();
            }
        }
    }
    if (flags & format::with_handle_data) {
        s.handles = capture_handles(pid);
    }
    // Arguments and variables are separated by NUL bytes, which these strings keep as read.
    s.command_line = proc::read_file(proc_path(pid, "cmdline")).value_or("");
    s.environment = proc::read_file(proc_path(pid, "environ")).value_or("");
}

}  // namespace ozm::minidump
