// lldb reads our dumps: it lists the threads of a dumped child, also when one of them could not
// be stopped, and a backtrace of a child that crashed in a named function shows that function.
#include "child_process.h"
#include "thread_holder.h"

#include <minidump/dump_process.h>
#include <minidump/writer/format.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace ozm::minidump {
namespace {

using test::child_process;

// These tests write a dump of a live child to a temporary file, open it in a batch run of lldb and
// search the printed text for thread ids, the signal and function names. The path runs from
// child_process through dump_file to lldb, which builds a command line for run. The exit status of
// lldb is dropped, so the text alone decides. Each test is skipped when lldb can't be started, and
// removes its dump once lldb has finished with it.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    std::array<char, 4096> chunk;
    // fread returns 0 at the end of the output, which ends the loop; a short last chunk is
    // appended by its real length.
    while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe)) {
        out.append(chunk.data(), n);
    }
    ::pclose(pipe);
    return out;
}

bool have_lldb() {
    return std::system("lldb --version >/dev/null 2>&1") == 0;
}

// The caller removes the file. A failed dump is recorded with EXPECT, as ASSERT can't be used in a
// function that returns a value, and the path is returned all the same.
std::string dump_file(pid_t pid, std::uint32_t flags, std::optional<exception_request> e) {
    const std::string path = ::testing::TempDir() + "minidump_lldb_" + std::to_string(::getpid()) +
                             "_" + std::to_string(pid) + ".dmp";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const status s = dump_process(pid, fd, {flags, {}, e});
    ::close(fd);
    EXPECT_TRUE(s) << s.message();
    return path;
}

// The commands go to the shell as they are, so callers quote them. Errors are merged into the
// output, which the searches for "error:" depend on.
std::string lldb(const std::string& dump, const std::string& commands) {
    return run("lldb --batch --no-lldbinit -c '" + dump + "' " + commands + " 2>&1");
}

TEST(MinidumpLldb, ListsTheThreadsOfADumpedProcess) {
    if (!have_lldb()) {
        GTEST_SKIP() << "lldb is not installed";
    }
    for (std::uint32_t flags : {0x41960u, 0x41962u}) {
        // Shows the flags in decimal on failure: 0x41960 appears as 268640.
        SCOPED_TRACE(flags);
        child_process child({DUMP_TARGET, "threads", "3"});
        const std::string path = dump_file(child.pid(), flags, {});
        const std::string out = lldb(path, "-o 'thread list'");
        std::filesystem::remove(path);
        // The main thread prints no "thread" line, so it is looked up by the process id, which is
        // also its thread id.
        EXPECT_NE(out.find("tid = " + std::to_string(child.pid())), std::string::npos) << out;
        for (const auto& words : child.values("thread")) {
            EXPECT_NE(out.find("tid = " + words[0]), std::string::npos) << out;
        }
        EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    }
}

TEST(MinidumpLldb, OpensADumpWithAThreadItCouldNotStop) {
    if (!have_lldb()) {
        GTEST_SKIP() << "lldb is not installed";
    }
    child_process child({DUMP_TARGET, "threads", "2"});
    const std::string held = child.values("thread").at(0).at(0);
    // Must take hold before the dump and keep hold during it. Declared after the child, it is
    // destroyed first, while the child still exists.
    const test::thread_holder debugger(std::stoi(held));
    ASSERT_TRUE(debugger.holds());
    const std::string path = dump_file(child.pid(), 0x41960, {});
    const std::string out = lldb(path, "-o 'thread list' -o 'bt all'");
    std::filesystem::remove(path);
    for (const auto& words : child.values("thread")) {
        EXPECT_NE(out.find("tid = " + words[0]), std::string::npos) << out;
    }
    EXPECT_NE(out.find("tid = " + std::to_string(child.pid())), std::string::npos) << out;
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
    // The main thread answers the ping, so it runs again after the dump even though another thread
    // is still held.
    EXPECT_TRUE(child.ping());
}

TEST(MinidumpLldb, BacktraceOfTheCrashingThreadShowsTheFunction) {
    if (!have_lldb()) {
        GTEST_SKIP() << "lldb is not installed";
    }
    child_process child({DUMP_TARGET, "crash", std::to_string(SIGSEGV)}, false);
    child.read_until("ready");
    const auto crash = child.read_until("crash");
    const auto tid = static_cast<std::uint32_t>(std::stoul(crash[1], nullptr, 16));
    const std::uint64_t record = std::stoull(crash[2], nullptr, 16);
    const std::string path = dump_file(child.pid(), 0x41960, exception_request{tid, record, true});
    // No thread is chosen before "bt", so the crashing thread has to be the one lldb selects on
    // opening the dump.
    const std::string out = lldb(path, "-o 'thread list' -o 'bt'");
    std::filesystem::remove(path);
    EXPECT_NE(out.find("SIGSEGV"), std::string::npos) << out;
    EXPECT_NE(out.find("crash_in_named_function"), std::string::npos) << out;
    EXPECT_NE(out.find("main"), std::string::npos) << "the walk goes on to the caller\n" << out;
}

}  // namespace
}  // namespace ozm::minidump
