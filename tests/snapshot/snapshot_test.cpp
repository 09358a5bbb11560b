// Process snapshots end to end on real child processes: the dump written from a snapshot shows
// the moment of the capture while the process runs on, processes blocked in system calls resume
// as if nothing happened, the documented error codes, the processes a clone cannot be made of,
// and no clone (nor its zombie) outliving the snapshot or the process that captured it.
#include "../minidump/child_process.h"
#include "minidump_reader.h"

#include <windows.h>
#include <dbghelp.h>
#include <processsnapshot.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>

namespace {

using ozm::minidump::test::child_process;
using ozm::minidump::test::minidump_file;

constexpr auto capture_flags = static_cast<PSS_CAPTURE_FLAGS>(0x13FD);

BOOL CALLBACK snapshot_callback(PVOID, PMINIDUMP_CALLBACK_INPUT input,
                                PMINIDUMP_CALLBACK_OUTPUT output) {
    if (input->CallbackType == IsProcessSnapshotCallback) {
        output->Status = S_FALSE;
    }
    return TRUE;
}

std::uint64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every child of `pid`, zombies included, from each of its threads' children lists.
std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> out;
    const std::string task = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& entry : std::filesystem::directory_iterator(task)) {
        std::istringstream in(read_text(entry.path().string() + "/children"));
        for (pid_t child = 0; in >> child;) {
            out.push_back(child);
        }
    }
    return out;
}

// 'Z' for a zombie, 0 when the process no longer exists.
char state_of(pid_t pid) {
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    const auto paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() ? 0 : stat[paren + 2];
}

// The system call the main thread of `pid` blocks in, once it is one of `calls` (waiting up to
// 5 s, since a thread that was just let go runs a little before it blocks again); -1 while it
// runs.
long blocked_in(pid_t pid, std::initializer_list<long> calls) {
    const std::string file = "/proc/" + std::to_string(pid) + "/syscall";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        const std::string text = read_text(file);
        const long nr = text.rfind("running", 0) == 0 ? -1 : std::atol(text.c_str());
        if (std::find(calls.begin(), calls.end(), nr) != calls.end() ||
            std::chrono::steady_clock::now() > deadline) {
            return nr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

struct owned_handle {
    HANDLE h = nullptr;
    ~owned_handle() {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
        }
    }
};

// A captured snapshot, released as the tool releases it: the clone is terminated through the
// handle the query answers, then the snapshot is freed.
class snapshot {
  public:
    explicit snapshot(HANDLE process) {
        error_ = PssCaptureSnapshot(process, capture_flags, CONTEXT_ALL, &handle_);
    }
    snapshot(const snapshot&) = delete;
    snapshot& operator=(const snapshot&) = delete;
    ~snapshot() { release(); }

    DWORD error() const { return error_; }
    HPSS handle() const { return handle_; }
    void release() {
        if (handle_ == nullptr) {
            return;
        }
        PSS_VA_CLONE_INFORMATION clone{};
        EXPECT_EQ(PssQuerySnapshot(handle_, PSS_QUERY_VA_CLONE_INFORMATION, &clone, sizeof(clone)),
                  static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_TRUE(TerminateProcess(clone.VaCloneHandle, 1));
        EXPECT_EQ(PssFreeSnapshot(GetCurrentProcess(), handle_), static_cast<DWORD>(ERROR_SUCCESS));
        handle_ = nullptr;
    }

  private:
    HPSS handle_ = nullptr;
    DWORD error_ = 0;
};

std::string temp_path(const char* name) {
    return ::testing::TempDir() + "snapshot_" + name + "_" + std::to_string(::getpid()) + ".dmp";
}

BOOL dump_snapshot(HPSS snap, DWORD pid, const std::string& path, DWORD type) {
    owned_handle file{CreateFileW(std::wstring(path.begin(), path.end()).c_str(),
                                  GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr)};
    EXPECT_NE(file.h, INVALID_HANDLE_VALUE);
    MINIDUMP_CALLBACK_INFORMATION callback{&snapshot_callback, nullptr};
    return MiniDumpWriteDump(snap, pid, file.h, static_cast<MINIDUMP_TYPE>(type), nullptr, nullptr,
                             &callback);
}

std::vector<std::uint64_t> numbers(const std::vector<std::string>& words) {
    std::vector<std::uint64_t> out;
    for (const auto& w : words) {
        out.push_back(std::stoull(w));
    }
    return out;
}

class snapshot_test : public ::testing::Test {
  protected:
    // Whatever a test did, the processes it dumped are left without a clone or its zombie.
    void expect_no_clone(pid_t pid) {
        EXPECT_TRUE(children_of(pid).empty()) << "a clone of " << pid << " is left behind";
    }
};

TEST_F(snapshot_test, dump_shows_the_freeze_while_the_process_runs_on) {
    constexpr int threads = 4;
    child_process target({SNAPSHOT_TARGET, "counters", std::to_string(threads)});
    const std::uint64_t slots = target.hex("slots");
    const std::uint64_t slot_size = std::stoull(target.values("slots").at(0).at(1));
    owned_handle process{OpenProcess(MAXIMUM_ALLOWED, FALSE, static_cast<DWORD>(target.pid()))};
    ASSERT_NE(process.h, nullptr);

    const std::uint64_t before = now_ns();
    snapshot snap(process.h);
    const std::uint64_t captured = now_ns();
    ASSERT_EQ(snap.error(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(children_of(target.pid()).size(), 1u) << "the clone is a child of the process";

    ASSERT_TRUE(target.ping());
    const auto after_capture = numbers(target.values("counters").back());  // counted on since
    const std::string path = temp_path("counters");
    ASSERT_TRUE(dump_snapshot(snap.handle(), static_cast<DWORD>(target.pid()), path,
                              MiniDumpWithFullMemory | MiniDumpWithThreadInfo));
    ASSERT_TRUE(target.ping());
    const auto after_write = numbers(target.values("counters").back());
    snap.release();
    expect_no_clone(target.pid());

    const minidump_file dump = minidump_file::load(path);
    EXPECT_EQ(dump.misc_process_id(), static_cast<std::uint32_t>(target.pid()))
        << "the dump names the process, not its clone";
    std::vector<std::uint32_t> tids;
    for (const auto& t : dump.threads()) {
        tids.push_back(t.tid);
        EXPECT_NE(t.registers.at("rip"), 0u);
        EXPECT_NE(t.registers.at("rsp"), 0u);
    }
    ASSERT_EQ(tids.size(), static_cast<std::size_t>(threads + 1));
    EXPECT_EQ(tids[0], static_cast<std::uint32_t>(target.pid())) << "main thread first";
    for (const auto& words : target.values("thread")) {
        EXPECT_NE(std::find(tids.begin(), tids.end(), std::stoul(words.at(0))), tids.end());
    }
    for (int i = 0; i < threads; ++i) {
        SCOPED_TRACE("thread " + std::to_string(i));
        const auto bytes = dump.memory(slots + static_cast<std::uint64_t>(i) * slot_size, 16);
        ASSERT_TRUE(bytes.has_value());
        std::uint64_t counter = 0, stamp = 0;
        std::memcpy(&counter, bytes->data(), 8);
        std::memcpy(&stamp, bytes->data() + 8, 8);
        EXPECT_GT(counter, 0u);
        // The values of the moment of the capture, not of the writing: every thread's last time
        // stamp lies within the capture, and every thread counted on while the dump was written.
        EXPECT_LE(stamp, captured);
        EXPECT_GE(stamp + 1'000'000'000u, before) << "a stale value from long before";
        EXPECT_LE(counter, after_capture.at(static_cast<std::size_t>(i)));
        EXPECT_LT(counter, after_write.at(static_cast<std::size_t>(i)));
    }
    std::filesystem::remove(path);
}

// Each target's main thread blocks once in a call, is captured (and has the fork run in it,
// being the first thread), and must then finish its call exactly as it would have.
TEST_F(snapshot_test, blocked_calls_resume_as_if_nothing_happened) {
    struct row {
        const char* call;
        long nr;        // the system call it blocks in
        bool wake;      // a line on its input ends the call
        long expected;  // its result
    };
    const row rows[] = {
        {"sleep", SYS_clock_nanosleep, false, 0},
        {"pipe", SYS_read, true, 1},
        {"futex", SYS_futex, true, 0},
        {"epoll", SYS_epoll_wait, true, 1},
    };
    constexpr long sleep_ms = 1500;
    for (const row& r : rows) {
        SCOPED_TRACE(r.call);
        child_process target({SNAPSHOT_TARGET, r.call, std::to_string(sleep_ms)});
        ASSERT_EQ(blocked_in(target.pid(), {r.nr}), r.nr) << "never blocked";

        owned_handle process{OpenProcess(MAXIMUM_ALLOWED, FALSE, static_cast<DWORD>(target.pid()))};
        {
            snapshot snap(process.h);
            ASSERT_EQ(snap.error(), static_cast<DWORD>(ERROR_SUCCESS));
            // Twice: the release stops it once more to collect the clone there.
        }
        expect_no_clone(target.pid());
        // Back in its call, or in the kernel's restart of it.
        const long now_in = blocked_in(target.pid(), {r.nr, SYS_restart_syscall});
        EXPECT_TRUE(now_in == r.nr || now_in == SYS_restart_syscall) << "in call " << now_in;
        if (r.wake) {
            ASSERT_TRUE(target.ping());  // any line ends the call
        } else {
            target.read_until("result");
        }
        const auto results = target.values("result");
        ASSERT_EQ(results.size(), 1u);
        const auto& result = results[0];
        ASSERT_EQ(result.size(), 3u);
        EXPECT_EQ(std::stol(result[0]), r.expected);
        EXPECT_EQ(std::stoi(result[1]), 0) << "errno " << result[1];
        if (!r.wake) {
            EXPECT_GE(std::stoull(result[2]), static_cast<std::uint64_t>(sleep_ms) * 1'000'000u)
                << "a sleep that ended early";
        }
    }
}

TEST_F(snapshot_test, documented_errors) {
    child_process target({SNAPSHOT_TARGET, "counters", "1"});
    owned_handle process{OpenProcess(MAXIMUM_ALLOWED, FALSE, static_cast<DWORD>(target.pid()))};
    HPSS none = nullptr;
    EXPECT_EQ(PssCaptureSnapshot(process.h, capture_flags, CONTEXT_ALL, nullptr),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(PssCaptureSnapshot(GetCurrentProcess(), capture_flags, CONTEXT_ALL, &none),
              static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    int not_a_handle = 0;
    EXPECT_EQ(PssCaptureSnapshot(&not_a_handle, capture_flags, CONTEXT_ALL, &none),
              static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(PssCaptureSnapshot(process.h, PSS_CAPTURE_THREADS, CONTEXT_ALL, &none),
              static_cast<DWORD>(ERROR_NOT_SUPPORTED))
        << "nothing to dump from without the clone";
    EXPECT_EQ(none, nullptr);
    EXPECT_TRUE(children_of(target.pid()).empty());

    snapshot snap(process.h);
    ASSERT_EQ(snap.error(), static_cast<DWORD>(ERROR_SUCCESS));
    PSS_VA_CLONE_INFORMATION clone{};
    EXPECT_EQ(PssQuerySnapshot(snap.handle(), PSS_QUERY_VA_CLONE_INFORMATION, &clone, 4),
              static_cast<DWORD>(ERROR_BAD_LENGTH));
    EXPECT_EQ(PssQuerySnapshot(snap.handle(), PSS_QUERY_VA_CLONE_INFORMATION, nullptr, 8),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(PssQuerySnapshot(snap.handle(), PSS_QUERY_THREAD_INFORMATION, &clone, 8),
              static_cast<DWORD>(ERROR_NOT_FOUND));
    EXPECT_EQ(
        PssQuerySnapshot(snap.handle(), static_cast<PSS_QUERY_INFORMATION_CLASS>(99), &clone, 8),
        static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(PssQuerySnapshot(reinterpret_cast<HPSS>(&not_a_handle),
                               PSS_QUERY_VA_CLONE_INFORMATION, &clone, 8),
              static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(PssFreeSnapshot(process.h, snap.handle()), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_EQ(PssFreeSnapshot(GetCurrentProcess(), reinterpret_cast<HPSS>(&not_a_handle)),
              static_cast<DWORD>(ERROR_INVALID_HANDLE));

    // The snapshot is no process handle unless the callback says it is a snapshot.
    const std::string path = temp_path("errors");
    owned_handle file{CreateFileW(std::wstring(path.begin(), path.end()).c_str(),
                                  GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr)};
    EXPECT_FALSE(MiniDumpWriteDump(snap.handle(), static_cast<DWORD>(target.pid()), file.h,
                                   MiniDumpNormal, nullptr, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(
        dump_snapshot(snap.handle(), static_cast<DWORD>(target.pid()) + 1, path, MiniDumpNormal));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    snap.release();
    expect_no_clone(target.pid());
    std::filesystem::remove(path);
}

// A process that a fork could kill or not copy faithfully gets no clone, and is left as it was.
TEST_F(snapshot_test, processes_without_a_faithful_clone_are_refused) {
    for (const char* kind : {"seccomp", "locked", "dontfork", "wipeonfork"}) {
        SCOPED_TRACE(kind);
        child_process target({SNAPSHOT_TARGET, "counters", "1", "0", kind});
        owned_handle process{OpenProcess(MAXIMUM_ALLOWED, FALSE, static_cast<DWORD>(target.pid()))};
        HPSS none = nullptr;
        EXPECT_EQ(PssCaptureSnapshot(process.h, capture_flags, CONTEXT_ALL, &none),
                  static_cast<DWORD>(ERROR_NOT_SUPPORTED));
        EXPECT_EQ(none, nullptr);
        EXPECT_TRUE(target.ping());
        expect_no_clone(target.pid());
    }
}

// The clone dies with the process that captured it, even one killed in the middle of a dump.
TEST_F(snapshot_test, no_clone_outlives_a_killed_dumper) {
    child_process target({SNAPSHOT_TARGET, "counters", "2", "256"});
    const std::string path = temp_path("killed");
    child_process dumper({SNAPSHOT_DUMPER, std::to_string(target.pid()), path});
    dumper.read_until("writing");
    const auto clones = children_of(target.pid());
    ASSERT_EQ(clones.size(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    dumper.kill_and_reap();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (state_of(clones[0]) != 0 && state_of(clones[0]) != 'Z' &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const char state = state_of(clones[0]);
    EXPECT_TRUE(state == 0 || state == 'Z') << "the clone still lives, state " << state;
    EXPECT_TRUE(target.ping()) << "the process itself runs on";
    std::filesystem::remove(path);
}

#ifdef TOOL_PATH
// A fresh folder for the tool's dump and marker, so that no earlier marker skips the dump.
struct tool_folder {
    std::string path = ::testing::TempDir() + "snapshot_tool_" + std::to_string(::getpid()) + "/";
    tool_folder() { std::filesystem::create_directories(path); }
    ~tool_folder() { std::filesystem::remove_all(path); }
};

// Starts the tool for a full-memory dump of `pid`, its output thrown away.
pid_t start_tool(pid_t pid, const std::string& dump_file, const std::string& folder) {
    const pid_t tool = ::fork();
    if (tool == 0) {
        if (::chdir(folder.c_str()) != 0) {
            ::_exit(126);
        }
        std::freopen("/dev/null", "w", stderr);
        const std::string target = std::to_string(pid);
        ::execl(TOOL_PATH, TOOL_PATH, "--pid", target.c_str(), "--exception_ptr", "0",
                "--thread_id", target.c_str(), "--dump_level", "1", "--dump_file",
                dump_file.c_str(), nullptr);
        ::_exit(127);
    }
    return tool;
}

// Waits up to 10 s for the clone to appear among the process's children; 0 if it never does.
pid_t wait_for_clone(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (const auto children = children_of(pid); !children.empty()) {
            return children[0];
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

TEST_F(snapshot_test, the_tool_dumps_through_a_snapshot_and_leaves_nothing_behind) {
    child_process target({SNAPSHOT_TARGET, "counters", "2"});
    const tool_folder folder;
    const std::string path = folder.path + "tool.dmp";
    const pid_t tool = start_tool(target.pid(), path, folder.path);
    const pid_t clone = wait_for_clone(target.pid());
    int st = 0;
    ASSERT_EQ(::waitpid(tool, &st, 0), tool);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_NE(clone, 0) << "the tool dumped without a snapshot";
    expect_no_clone(target.pid());
    EXPECT_EQ(state_of(clone), 0) << "not even a zombie of the clone remains";
    const minidump_file dump = minidump_file::load(path);
    EXPECT_EQ(dump.misc_process_id(), static_cast<std::uint32_t>(target.pid()));
    EXPECT_EQ(dump.threads().size(), 3u);
    EXPECT_TRUE(target.ping());
}

// Killed in the middle of a dump, the tool takes its clone with it. The clone's zombie stays
// with the process until it exits or collects it, as a killed tool can no longer do that.
TEST_F(snapshot_test, the_clone_dies_with_a_killed_tool) {
    child_process target({SNAPSHOT_TARGET, "counters", "2", "512"});
    const tool_folder folder;
    const std::string path = folder.path + "killed.dmp";
    const pid_t tool = start_tool(target.pid(), path, folder.path);
    const pid_t clone = wait_for_clone(target.pid());
    ASSERT_NE(clone, 0);
    // Into the dump: the file has begun to grow.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::error_code error;
    while (std::filesystem::file_size(path, error) < (1u << 20) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(tool, SIGKILL);
    int st = 0;
    ::waitpid(tool, &st, 0);
    const auto gone_by = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (state_of(clone) != 0 && state_of(clone) != 'Z' &&
           std::chrono::steady_clock::now() < gone_by) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const char state = state_of(clone);
    EXPECT_TRUE(state == 0 || state == 'Z') << "the clone still lives, state " << state;
    EXPECT_TRUE(target.ping()) << "the process itself runs on";
}
#endif

}  // namespace
