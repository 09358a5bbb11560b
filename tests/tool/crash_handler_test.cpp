// The crash handler end to end: a program that crashes in a named function has the tool dump it,
// and the dump names the signal and shows the crashing thread in that function.
#include "child_process.h"
#include "minidump_reader.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/wait.h>

namespace ozm::tool::testing {
namespace {

using ozm::minidump::test::minidump_file;

std::string crash_demo_path() {
    return OZM_CRASH_DEMO_PATH;
}

TEST(CrashHandler, CrashIsDumpedWithItsSignalAndFunction) {
    const struct {
        const char* kind;
        int signal_number;
        int si_code;  // the exception flags: how the signal came about
        const char* function;
    } rows[] = {
        {"segv", SIGSEGV, SEGV_MAPERR, "write_through_null_pointer"},
        {"abort", SIGABRT, SI_TKILL, "abort_on_broken_invariant"},
        {"fpe", SIGFPE, FPE_INTDIV, "divide_by_zero"},
        {"thread", SIGSEGV, SEGV_MAPERR, "write_through_null_pointer"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        temp_folder folder;
        const std::string dump_file = folder.file("crash.dmp");
        child_process demo =
            child_process::start({crash_demo_path(), tool_path(), dump_file, row.kind});
        const pid_t pid = demo.pid();
        const int status = demo.wait();

        // The handler hands the signal back: the program still ends by it.
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), row.signal_number);

        std::optional<minidump_file> dump;
        ASSERT_NO_THROW(dump.emplace(minidump_file::load(dump_file)));
        EXPECT_EQ(dump->comment(), u"Dumped by Ostrel\r\ncrash_demo crashed on purpose");
        const auto exception = dump->exception();
        ASSERT_TRUE(exception.has_value());
        EXPECT_EQ(exception->code, static_cast<std::uint32_t>(row.signal_number));
        EXPECT_EQ(exception->flags, static_cast<std::uint32_t>(row.si_code));
        if (row.signal_number == SIGSEGV) {
            EXPECT_EQ(exception->address, 0u) << "the null pointer that was written through";
        }
        const bool main_thread = std::string_view(row.kind) != "thread";
        EXPECT_EQ(exception->tid == static_cast<std::uint32_t>(pid), main_thread)
            << "thread " << exception->tid << " of process " << pid;
        EXPECT_TRUE(std::filesystem::exists(folder.file("last.dump")))
            << "the tool ran in the dump's folder";

        const tool_run lldb = run_program({"/usr/bin/lldb", "--batch", "--no-lldbinit", "-c",
                                           dump_file, "-o", "thread list", "-o", "bt"});
        // The thread that lldb selects is the one that crashed, and its backtrace (the one
        // printed after the thread list) passes through the function.
        const std::string::size_type selected = lldb.output.find("* thread #");
        ASSERT_NE(selected, std::string::npos) << lldb.output << lldb.error;
        const std::string selected_line =
            lldb.output.substr(selected, lldb.output.find('\n', selected) - selected);
        EXPECT_NE(selected_line.find("tid = " + std::to_string(exception->tid)), std::string::npos)
            << selected_line;
        const std::string::size_type backtrace = lldb.output.find("(lldb) bt");
        ASSERT_NE(backtrace, std::string::npos) << lldb.output;
        EXPECT_NE(lldb.output.find(row.function, backtrace), std::string::npos)
            << lldb.output << lldb.error;
        if (row.signal_number == SIGSEGV) {
            EXPECT_NE(lldb.output.find("SIGSEGV"), std::string::npos) << lldb.output;
        }
    }
}

}  // namespace
}  // namespace ozm::tool::testing
