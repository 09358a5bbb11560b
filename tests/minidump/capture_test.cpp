// Dumps of real child processes, checked against what each child knows about itself, and the
// ways a dump of a live process can fail without harming it.
#include "child_process.h"
#include "elf_file.h"
#include "minidump_reader.h"
#include "thread_holder.h"

#include <minidump/capture/proc_files.h>
#include <minidump/capture/thread_freezer.h>
#include <minidump/dump_process.h>
#include <minidump/writer/format.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ucontext.h>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ozm::minidump {
namespace {

using test::child_process;
using test::minidump_file;

// Both paths are set at build time. They may contain symbolic links, so tests compare module names
// with the canonical form of these paths.
const std::string target = DUMP_TARGET;
const std::string plugin = DUMP_TARGET_PLUGIN;

// The file is engaged only when result reports success, so a test asserts result before it
// dereferences file.
struct dumped {
    status result;
    std::optional<minidump_file> file;
};

// The process id in the name keeps test processes that run side by side from overwriting each
// other's dumps.
std::string temp_path(const std::string& name) {
    return ::testing::TempDir() + "minidump_capture_" + std::to_string(::getpid()) + "_" + name;
}

// Dumps pid into a temporary file, parses it back and deletes it. The open is checked with EXPECT
// because the fatal ASSERT macros work only in functions that return void; with a bad descriptor
// the call goes on and the error shows up in result.
dumped dump(pid_t pid, std::uint32_t flags, std::optional<exception_request> exception = {},
            std::vector<user_stream> streams = {}) {
    const std::string path = temp_path("dump.dmp");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    dumped d;
    d.result = dump_process(pid, fd, {flags, std::move(streams), exception});
    ::close(fd);
    // Only a successful dump is parsed. After a failure the file may be empty or cut short, and
    // loading it would hide the real error behind a parse error.
    if (d.result) {
        d.file.emplace(minidump_file::load(path));
    }
    std::filesystem::remove(path);
    return d;
}

// The process's state letter from /proc: 't' while traced and stopped.
char state_of(pid_t pid) {
    const auto status = proc::read_file("/proc/" + std::to_string(pid) + "/status");
    // The value reads like "t (tracing stop)", so its first character is the state letter. A
    // process that is gone, or a missing field, gives '?', which matches none of the letters the
    // tests wait for.
    const std::string state = status ? proc::status_value(*status, "State") : "";
    return state.empty() ? '?' : state[0];
}

TEST(MinidumpCapture, ChildThreadsStacksModulesAndDescriptorsMatchWhatItKnows) {
    child_process child({target, "threads", "4"});
    // The comment stream is UTF-16, low byte first, with a two-byte terminator: "hello" becomes 5
    // * 2 + 2 = 12 bytes. The terminator is not part of the text the reader gives back.
    user_stream comment{format::comment_w, {}};
    for (char c : std::string("hello")) {
        comment.bytes.push_back(static_cast<std::byte>(c));
        comment.bytes.push_back(std::byte{0});
    }
    comment.bytes.insert(comment.bytes.end(), 2, std::byte{0});
    const auto d = dump(child.pid(), 0x41960 | format::with_handle_data | format::with_data_segs,
                        {}, {comment});
    ASSERT_TRUE(d.result) << d.result.message();
    // From here on the name dump means the parsed file and hides the helper function, so a second
    // dump in this test would have to be taken above this line.
    const minidump_file& dump = *d.file;
    EXPECT_EQ(dump.comment(), u"hello");
    EXPECT_EQ(dump.misc_process_id(), static_cast<std::uint32_t>(child.pid()));

    // Threads: every one the child started, with the registers and stack marker it planted.
    const auto threads = dump.threads();
    // Four started threads plus the main thread.
    ASSERT_EQ(threads.size(), 5u);
    EXPECT_EQ(threads[0].tid, static_cast<std::uint32_t>(child.pid())) << "main thread first";
    // Each "thread" line holds a decimal thread id and a hexadecimal value. The child keeps that
    // value in r12, the value plus 3 in r15, and the value again in the word at rsp, so registers
    // and stack memory are checked independently.
    for (const auto& words : child.values("thread")) {
        const auto tid = static_cast<std::uint32_t>(std::stoul(words[0]));
        const std::uint64_t planted = std::stoull(words[1], nullptr, 16);
        SCOPED_TRACE("thread " + words[0]);
        // Only the main thread has a fixed place in the list, so the others are looked up by id.
        auto t = std::find_if(threads.begin(), threads.end(),
                              [&](const auto& x) { return x.tid == tid; });
        ASSERT_NE(t, threads.end());
        // The mask checks that these bits are all set and lets further context bits be present.
        EXPECT_EQ(t->context_flags & 0x0010001f, 0x0010001fu);
        EXPECT_EQ(t->registers.at("r12"), planted);
        EXPECT_EQ(t->registers.at("r15"), planted + 3);
        const auto word = dump.memory(t->registers.at("rsp"), 8);
        ASSERT_TRUE(word) << "the stack at rsp is in the memory list";
        std::uint64_t value = 0;
        std::memcpy(&value, word->data(), 8);
        EXPECT_EQ(value, planted);
        // The x86-64 System V ABI lets a leaf function use the 128 bytes below rsp without moving
        // it. The saved stack must therefore start at least that far down: for rsp 0x7000 at
        // 0x6f80 or lower.
        EXPECT_LE(t->stack_start, t->registers.at("rsp") - 128);
        EXPECT_NE(t->teb, 0u) << "fs base";
    }

    // Modules: the executable first, its shared object, the C library and the vdso, each with
    // the build id of its file and based at the file's offset-0 mapping.
    const auto modules = dump.modules();
    ASSERT_FALSE(modules.empty());
    EXPECT_EQ(modules[0].name, std::filesystem::canonical(target).string());
    const std::string maps = dump.text_stream(format::linux_maps);
    bool saw_plugin = false, saw_vdso = false, saw_libc = false;
    for (const auto& m : modules) {
        SCOPED_TRACE(m.name);
        EXPECT_GT(m.size, 0u);
        EXPECT_FALSE(m.build_id.empty());
        // The vdso is mapped by the kernel and has no file on disk, so the build id and offset
        // comparisons below cannot be made for it.
        if (m.name == "linux-vdso.so.1") {
            saw_vdso = true;
            continue;
        }
        EXPECT_EQ(m.build_id, test::file_build_id(m.name));
        // A line in maps starts with the mapping's first address in lower-case hex and a dash.
        // Finding the module's base in that form shows that a mapping begins exactly there, not
        // merely that one contains it.
        char line_start[64];
        std::snprintf(line_start, sizeof(line_start), "%llx-",
                      static_cast<unsigned long long>(m.base));
        const auto at = maps.find(line_start);
        ASSERT_NE(at, std::string::npos);
        // The search stays within that one line. The offset column is eight digits between blanks,
        // so a match means the mapping starts at offset 0 of the file.
        EXPECT_NE(maps.substr(at, maps.find('\n', at) - at).find(" 00000000 "), std::string::npos);
        saw_plugin = saw_plugin || m.name == std::filesystem::canonical(plugin).string();
        saw_libc = saw_libc || m.name.find("libc.so") != std::string::npos;
    }
    EXPECT_TRUE(saw_plugin && saw_vdso && saw_libc);
    const std::string mapped_file = child.values("mapped").at(0).at(1);
    for (const auto& m : modules) {
        EXPECT_NE(m.name, mapped_file) << "a file mapped for reading is not a module";
    }
    // The file does appear in the maps text, so its absence from the modules comes from how
    // modules are chosen and not from a mapping that was already gone.
    EXPECT_NE(maps.find(mapped_file), std::string::npos);

    // Descriptors: the pipe and the (deleted) data file.
    const auto handles = dump.handles();
    std::map<std::uint64_t, test::read_handle> by_fd;
    for (const auto& h : handles) {
        by_fd[h.handle] = h;
    }
    for (const auto& words : child.values("fd")) {
        const auto fd = std::stoull(words[0]);
        // This must come before the by_fd[fd] lookups: operator[] would insert an empty entry for
        // a missing descriptor and the failure would look like a wrong type.
        ASSERT_TRUE(by_fd.count(fd)) << "fd " << fd;
        if (words[1] == "pipe") {
            EXPECT_EQ(by_fd[fd].type, "Pipe");
            // The expected texts are those of the links in /proc/<pid>/fd: a pipe reads
            // "pipe:[inode]", and an unlinked file keeps its path with " (deleted)" appended.
            EXPECT_EQ(by_fd[fd].object.rfind("pipe:[", 0), 0u);
        } else {
            EXPECT_EQ(by_fd[fd].type, "File");
            EXPECT_EQ(by_fd[fd].object, words[1] + " (deleted)");
        }
    }
    for (std::uint32_t type : {0x47670003u, 0x47670004u, 0x47670006u, 0x47670007u, 0x47670008u,
                               0x4767000au, 16u, 17u, 19u}) {
        EXPECT_TRUE(dump.has(type)) << std::hex << type;
    }
    EXPECT_TRUE(child.ping()) << "the child runs on after the dump";
}

TEST(MinidumpCapture, FullMemoryHoldsCommittedMemoryAndLeavesUntouchedPagesOut) {
    child_process child({target, "threads", "2"});
    // These flags differ from the 0x41960 used in other tests only by bit 0x2, which asks for full
    // memory.
    const auto d = dump(child.pid(), 0x41962);
    ASSERT_TRUE(d.result) << d.result.message();
    const std::uint64_t block = child.hex("block");
    // The step is one page of 4096 bytes plus 3, so the 256 samples touch every page of the 1 MiB
    // block, each at a different offset. The byte at i is i % 253, for example 51 at 4099. As 253
    // does not divide the page size, neighbouring pages differ and a page stored at the wrong
    // address shows up.
    for (std::size_t i = 0; i < (1 << 20); i += 4099) {
        const auto byte = d.file->memory(block + i, 1);
        ASSERT_TRUE(byte) << i;
        ASSERT_EQ((*byte)[0], i % 253) << i;
    }
    // Reading such pages through the dump would make the file grow by the whole reservation. Both
    // the start and a page 32 MiB further in must be missing.
    const std::uint64_t untouched = child.hex("untouched");
    EXPECT_FALSE(d.file->memory(untouched, 4096)) << "reserved, never touched";
    EXPECT_FALSE(d.file->memory(untouched + (32 << 20), 4096));
    const auto mapped = d.file->memory(child.hex("mapped"), 12);
    ASSERT_TRUE(mapped) << "a file mapping is kept";
    EXPECT_EQ(std::string(mapped->begin(), mapped->end()), "mapped data\n");
    EXPECT_TRUE(child.ping());
}

// The child crashes for real and its signal handler reports where the signal data lies; the dump
// is then taken while the child waits. The exception's code must be the signal number and its
// flags the si_code, with -6 stored as 0xfffffffa.
TEST(MinidumpCapture, CrashThroughARealSignalHandlerGivesTheFault) {
    const struct {
        const char* name;
        int signal;
        std::int32_t code;
    } rows[] = {{"SIGSEGV", SIGSEGV, 1 /* SEGV_MAPERR */},
                {"SIGFPE", SIGFPE, 1 /* FPE_INTDIV */},
                {"SIGABRT", SIGABRT, -6 /* SI_TKILL */}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        child_process child({target, "crash", std::to_string(row.signal)}, false);
        child.read_until("ready");
        // Once this line arrives the child is inside its handler and the reported address is
        // valid. Both the thread id and the address are hexadecimal here, unlike the decimal ids
        // in the "thread" lines.
        const auto crash = child.read_until("crash");
        const auto tid = static_cast<std::uint32_t>(std::stoul(crash[1], nullptr, 16));
        const std::uint64_t record = std::stoull(crash[2], nullptr, 16);
        const std::uint64_t function = child.hex("function");

        // The last field says whose memory the address belongs to: true means the dumped process,
        // false the caller.
        const auto d = dump(child.pid(), 0x41960, exception_request{tid, record, true});
        ASSERT_TRUE(d.result) << d.result.message();
        const auto e = d.file->exception();
        ASSERT_TRUE(e);
        EXPECT_EQ(e->tid, tid);
        EXPECT_EQ(e->code, static_cast<std::uint32_t>(row.signal));
        EXPECT_EQ(e->flags, static_cast<std::uint32_t>(row.code));
        const auto regs = d.file->context_registers(e->context_rva, e->context_size);
        const auto threads = d.file->threads();
        auto t = std::find_if(threads.begin(), threads.end(),
                              [&](const auto& x) { return x.tid == tid; });
        ASSERT_NE(t, threads.end());
        // Both entries must point at the same context record. A thread list with the registers of
        // the handler would lead a debugger to the wrong stack.
        EXPECT_EQ(t->context_rva, e->context_rva) << "the thread list shows the fault too";
        EXPECT_TRUE(t->stack_start <= regs.at("rsp") &&
                    regs.at("rsp") < t->stack_start + t->stack_size)
            << "the crashing thread's stack is the one at the fault, not the signal stack";
        // Only the SIGSEGV case has a chosen fault address and a value planted in r14, so only
        // there can both be compared exactly.
        if (row.signal == SIGSEGV) {
            EXPECT_EQ(e->address, 0x1234u);
            EXPECT_EQ(regs.at("r14"), 0x5eed00000000deadu);
        }
        // An abort is raised from inside the C library, so rip lies outside the child's own
        // function. The other two signals stop at the faulting instruction, which must lie within
        // 256 bytes of the function's start.
        if (row.signal != SIGABRT) {
            EXPECT_GE(regs.at("rip"), function);
            EXPECT_LT(regs.at("rip"), function + 256);
            EXPECT_TRUE(d.file->memory(regs.at("rip") - 64, 128)) << "code around the fault";
        } else {
            EXPECT_EQ(e->parameters.size(), 2u) << "sender pid and uid";
        }
        // The mask drops the low six bits, the sticky exception flags that earlier arithmetic may
        // have set. What remains, the exception masks and rounding mode, must equal the default
        // 0x1f80.
        EXPECT_EQ(regs.at("mxcsr") & 0xffc0, 0x1f80u & 0xffc0) << "floating point from the frame";
    }
}

// The signal data is made up in this process, and the child never crashed. Every value is
// different, so a field taken from the wrong place, or from the child's real registers, cannot
// pass.
TEST(MinidumpCapture, ExceptionRecordsInTheCallersMemoryAreReadFromThere) {
    child_process child({target, "threads", "1"});
    siginfo_t info{};
    info.si_signo = SIGBUS;
    info.si_code = 2;  // BUS_ADRERR
    info.si_addr = reinterpret_cast<void*>(0x4242);
    ucontext_t context{};
    context.uc_mcontext.gregs[REG_RIP] = 0x1111;
    context.uc_mcontext.gregs[REG_RSP] = 0x2222;
    context.uc_mcontext.gregs[REG_R13] = 0x1313;
    // The floating point state is reached through a pointer, which the kernel fills in for a real
    // signal. Here it must be set by hand, or the mxcsr below would not be found.
    context.uc_mcontext.fpregs = &context.__fpregs_mem;
    context.__fpregs_mem.mxcsr = 0x1fa0;
    // The request gives the address of this pair, signal information first and context second. The
    // array and both structures must stay alive until the dump returns.
    void* pointers[2] = {&info, &context};
    const auto tid = static_cast<std::uint32_t>(child.pid());
    const auto d = dump(child.pid(), 0x41960,
                        exception_request{tid, reinterpret_cast<std::uint64_t>(pointers), false});
    ASSERT_TRUE(d.result) << d.result.message();
    const auto e = d.file->exception();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, static_cast<std::uint32_t>(SIGBUS));
    EXPECT_EQ(e->flags, 2u);
    EXPECT_EQ(e->address, 0x4242u);
    const auto regs = d.file->context_registers(e->context_rva, e->context_size);
    EXPECT_EQ(regs.at("rip"), 0x1111u);
    EXPECT_EQ(regs.at("rsp"), 0x2222u);
    EXPECT_EQ(regs.at("r13"), 0x1313u);
    EXPECT_EQ(regs.at("mxcsr"), 0x1fa0u);
    EXPECT_TRUE(child.ping());
}

TEST(MinidumpCapture, BadRequestsFailClearlyAndLeaveTheTargetRunning) {
    child_process child({target, "threads", "1"});
    const std::uint64_t block = child.hex("block");  // readable, but holds no exception record
    // With the block's i % 253 pattern, the first pointer read at block + 64 is
    // 0x4746454443424140, which is no usable address. In the last row the record is bad as well,
    // yet invalid_argument is expected: the thread id has to be rejected before the record is
    // judged.
    const struct {
        const char* name;
        exception_request exception;
        failure expected;
    } rows[] = {
        {"unreadable pointers",
         {static_cast<std::uint32_t>(child.pid()), 0x10, true},
         failure::bad_exception_record},
        {"pointers to garbage",
         {static_cast<std::uint32_t>(child.pid()), block + 64, true},
         failure::bad_exception_record},
        {"a thread of another process", {1, block, true}, failure::invalid_argument},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // All rows use the same child, so a request that left it stopped or traced would also
        // spoil the rows after it.
        const auto d = dump(child.pid(), 0x41960, row.exception);
        EXPECT_EQ(d.result.kind(), row.expected) << d.result.message();
        EXPECT_FALSE(d.result.message().empty());
        EXPECT_TRUE(child.ping());
    }
}

TEST(MinidumpCapture, ProcessesWeCannotDumpAreToldApart) {
    {
        child_process gone({target, "threads", "1"});
        // The id is saved first, because it is needed after the process has been killed and
        // reaped.
        const pid_t pid = gone.pid();
        gone.kill_and_reap();
        EXPECT_EQ(dump(pid, 0).result.kind(), failure::process_gone);
    }
    {
        // Another tracer holds the process: a helper seizes it and waits.
        child_process child({target, "threads", "1"});
        // The helper writes one byte once it has tried to attach, and the blocking read below
        // waits for it. Without that the dump could run before the other tracer is in place.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t tracer = ::fork();
        if (tracer == 0) {
            // Seizing attaches without stopping the child. The helper then has to stay alive in
            // pause, since the kernel detaches a tracer's threads when it exits.
            const long r = ::ptrace(PTRACE_SEIZE, child.pid(), nullptr, nullptr);
            (void)!::write(ready[1], r == 0 ? "y" : "n", 1);
            ::pause();
            ::_exit(0);
        }
        char answer = 0;
        ASSERT_EQ(::read(ready[0], &answer, 1), 1);
        ASSERT_EQ(answer, 'y');
        const auto d = dump(child.pid(), 0);
        EXPECT_EQ(d.result.kind(), failure::already_traced) << d.result.message();
        ::kill(tracer, SIGKILL);
        ::waitpid(tracer, nullptr, 0);
        ::close(ready[0]);
        ::close(ready[1]);
        EXPECT_TRUE(child.ping());
    }
    {
        // Another user without privileges: a helper drops to "nobody" and tries.
        child_process child({target, "threads", "1"});
        const pid_t helper = ::fork();
        if (helper == 0) {
            // The group is changed first, because after setuid the helper no longer has the right
            // to change it. Exit status 3 means the user could not be changed, which is kept apart
            // from 1, a wrong result.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
                ::_exit(3);
            }
            const int fd = ::open("/dev/null", O_WRONLY);
            const status s = dump_process(child.pid(), fd, {0, {}, {}});
            ::_exit(s.kind() == failure::access_denied ? 0 : 1);
        }
        int st = 0;
        ::waitpid(helper, &st, 0);
        // GTEST_SKIP returns from the test function, so this case stands last, after the other two
        // have been checked.
        if (WIFEXITED(st) && WEXITSTATUS(st) == 3) {
            GTEST_SKIP() << "cannot change user here";
        }
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "status " << st;
        EXPECT_TRUE(child.ping());
    }
}

TEST(MinidumpCapture, AThreadHeldByAnotherTracerKeepsItsPlaceAsAnErrorThread) {
    child_process child({target, "threads", "3"});
    const auto started = child.values("thread");
    // The second started thread is held, never the main one, so the process as a whole can still
    // be dumped.
    const auto held = static_cast<std::uint32_t>(std::stoul(started.at(1).at(0)));
    const test::thread_holder debugger(static_cast<pid_t>(held));
    ASSERT_TRUE(debugger.holds());
    // With the thread info list and without it: the thread list keeps the held thread either way.
    for (std::uint32_t flags : {0x41960u, 0u}) {
        SCOPED_TRACE(flags);
        const auto d = dump(child.pid(), flags);
        ASSERT_TRUE(d.result) << d.result.message();
        const auto threads = d.file->threads();
        ASSERT_EQ(threads.size(), 4u);
        EXPECT_EQ(threads[0].tid, static_cast<std::uint32_t>(child.pid()));
        ASSERT_EQ(d.file->has(format::thread_info_list), flags != 0);
        // Without the list the vector stays empty, and the info checks in the loop are left out.
        // With it, entry i describes the same thread as threads[i].
        const auto info =
            flags != 0 ? d.file->thread_info() : std::vector<test::read_thread_info>{};
        ASSERT_EQ(info.size(), flags != 0 ? threads.size() : 0u);
        for (std::size_t i = 0; i < threads.size(); ++i) {
            SCOPED_TRACE("thread " + std::to_string(threads[i].tid));
            if (threads[i].tid == held) {
                // 1232 bytes is the size of the full x64 context. The record keeps that size even
                // without registers, and only the architecture bit remains in its flags.
                EXPECT_EQ(threads[i].context_size, 1232u);
                EXPECT_EQ(threads[i].context_flags, 0x00100000u) << "no registers";
                EXPECT_EQ(threads[i].stack_size, 0u);
                EXPECT_EQ(threads[i].teb, 0u);
                if (!info.empty()) {
                    EXPECT_EQ(info[i].tid, held);
                    EXPECT_EQ(info[i].dump_flags & 0x11u, 0x11u) << "error thread, no context";
                    EXPECT_EQ(info[i].dump_error, 0x80070005u) << "access denied";
                    EXPECT_NE(info[i].create_time, 0u) << "what /proc tells is still there";
                }
                continue;
            }
            EXPECT_EQ(threads[i].context_flags & 0x0010001fu, 0x0010001fu);
            EXPECT_NE(threads[i].stack_size, 0u);
            if (!info.empty()) {
                EXPECT_EQ(info[i].dump_flags & 1u, 0u);
            }
        }
    }
    EXPECT_TRUE(child.ping());
    // TracerPid is kept per thread, so it is read from the thread's own task folder; the process's
    // status file describes only the main thread.
    const auto task = proc::read_file("/proc/" + std::to_string(child.pid()) + "/task/" +
                                      std::to_string(held) + "/status");
    ASSERT_TRUE(task);
    EXPECT_EQ(proc::status_value(*task, "TracerPid"), std::to_string(debugger.pid()))
        << "the other tracer still holds its thread";
}

TEST(MinidumpCapture, AFullDiskFailsWithItsErrorAndTheTargetRunsOn) {
    child_process child({target, "threads", "2"});
    // Every write to /dev/full fails with ENOSPC, which gives a full disk without filling one.
    // Both flag sets are tried, so the dump with full memory has to report the error too.
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (std::uint32_t flags : {0x41960u, 0x41962u}) {
        const status s = dump_process(child.pid(), fd, {flags, {}, {}});
        EXPECT_EQ(s.kind(), failure::write_failed);
        EXPECT_EQ(s.system_error(), ENOSPC);
        EXPECT_TRUE(child.ping());
    }
    ::close(fd);
}

TEST(MinidumpCapture, ARetryOnTheSameFileWritesTheDumpFromItsStart) {
    child_process child({target, "threads", "2"});
    const std::string path = temp_path("retry.dmp");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // What a failed first attempt may leave: more bytes than the dump, the position at the end.
    const std::vector<char> junk(4 << 20, 'x');
    // This leaves 4194304 bytes in the file and the position behind them, so a dump that started
    // at the current position would land after the junk.
    ASSERT_EQ(::write(fd, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
    const status s = dump_process(child.pid(), fd, {0x41960, {}, {}});
    ASSERT_TRUE(s) << s.message();
    // The position has to be read before the close. A file size equal to it shows that the
    // leftover junk was cut off, and a value below 4 MiB shows that writing began at the start.
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    ::close(fd);
    EXPECT_EQ(std::filesystem::file_size(path), static_cast<std::uintmax_t>(end));
    EXPECT_LT(end, static_cast<off_t>(junk.size()));
    const auto dump = minidump_file::load(path);
    EXPECT_EQ(dump.threads().size(), 3u);
    std::filesystem::remove(path);
}

TEST(MinidumpCapture, AWriterKilledWhileTheTargetIsFrozenLeavesItRunning) {
    child_process child({target, "threads", "8"});
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
        // The freezer lives in the forked helper, which makes the helper the tracer. SIGKILL lets
        // no destructor run, so nothing but the kernel can release the child's threads.
        thread_freezer freezer;
        const bool frozen = static_cast<bool>(freezer.freeze(child.pid()));
        (void)!::write(ready[1], frozen ? "y" : "n", 1);
        ::pause();
        ::_exit(0);
    }
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');
    EXPECT_EQ(state_of(child.pid()), 't') << "stopped by the writer";
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_TRUE(child.ping()) << "the kernel detached and the target goes on";
    EXPECT_NE(state_of(child.pid()), 't');
}

TEST(MinidumpCapture, ThreadsThatComeAndGoDuringTheFreezeAreHandled) {
    child_process child({target, "churn", "4"});
    for (int i = 0; i < 10; ++i) {
        // Ten dumps give the race between listing threads and stopping them several chances to
        // occur.
        const auto d = dump(child.pid(), 0x41960);
        ASSERT_TRUE(d.result) << d.result.message();
        const auto threads = d.file->threads();
        const auto info = d.file->thread_info();
        // Only a lower bound is possible, as short-lived threads may be caught as well.
        ASSERT_GE(threads.size(), 5u) << "the main thread and the four that start others";
        ASSERT_EQ(info.size(), threads.size());
        std::set<std::uint32_t> seen;
        for (std::size_t k = 0; k < threads.size(); ++k) {
            EXPECT_TRUE(seen.insert(threads[k].tid).second) << "thread listed twice";
            EXPECT_NE(threads[k].context_flags & 0x00100000u, 0u);
            // A thread is either dumped with its registers or marked as an error thread.
            EXPECT_TRUE((threads[k].context_flags & 0x3) == 0x3 || (info[k].dump_flags & 1) != 0);
        }
    }
    EXPECT_TRUE(child.ping());
}

TEST(MinidumpCapture, AProcessWhoseMainThreadExitedIsDumpedThroughALiveThread) {
    child_process child({target, "orphan", "3"});
    // Wait until the main thread is a zombie.
    for (int i = 0; i < 200 && state_of(child.pid()) != 'Z'; ++i) {
        ::usleep(5000);
    }
    // The wait above ends after about a second (200 * 5 ms) even if the main thread has not
    // exited; the checks on threads[0] would then fail.
    const auto d = dump(child.pid(), 0x41960);
    ASSERT_TRUE(d.result) << d.result.message();
    const auto threads = d.file->threads();
    const auto info = d.file->thread_info();
    // The exited main thread stays listed as a zombie while others run, hence 3 + 1 entries.
    ASSERT_EQ(threads.size(), 4u);
    ASSERT_EQ(info.size(), 4u);
    EXPECT_EQ(threads[0].tid, static_cast<std::uint32_t>(child.pid()));
    EXPECT_EQ(threads[0].context_flags, 0x00100000u) << "the exited leader has no registers";
    EXPECT_EQ(info[0].dump_flags & 1u, 1u) << "and is marked as an error thread";
    EXPECT_EQ(info[0].dump_error, 0x80070005u);
    for (std::size_t i = 1; i < threads.size(); ++i) {
        EXPECT_EQ(info[i].dump_flags & 1u, 0u);
        EXPECT_NE(threads[i].stack_size, 0u);
    }
    // An exited main thread has no memory map any more, so the modules can be found only through a
    // thread that is still alive.
    EXPECT_FALSE(d.file->modules().empty());
}

}  // namespace
}  // namespace ozm::minidump
