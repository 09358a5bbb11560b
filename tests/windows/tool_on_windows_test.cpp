// The tool's executable on Windows against real Windows processes and files: a live child dumped
// with the system's MiniDumpWriteDump and its comment stream read back, flood control around the
// marker, the exit codes of the failures, and what the executable itself carries.
#include "windows_process.h"

#include <gtest/gtest.h>

#include <tlhelp32.h>

#include <cstring>
#include <string>
#include <vector>

namespace ozm::windows_testing {
namespace {

std::vector<std::wstring> dump_arguments(const waiting_child& target, const std::wstring& dump_file,
                                         std::vector<std::wstring> extra = {}) {
    std::vector<std::wstring> arguments{
        L"--pid",           std::to_wstring(target.pid()),
        L"--exception_ptr", L"0",
        L"--thread_id",     std::to_wstring(target.main_thread_id()),
        L"--dump_file",     dump_file};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

bool contains(const std::vector<std::uint32_t>& types, std::uint32_t type) {
    for (const std::uint32_t t : types) {
        if (t == type) {
            return true;
        }
    }
    return false;
}

TEST(ToolOnWindows, DumpsALiveChildWithItsCommentThenSkipsTheNextRunWithinTheInterval) {
    waiting_child target = waiting_child::start();
    scratch_folder folder;
    const std::wstring comment = L"caf\u00e9 \u4e2d\u6587 under test";
    const program_run first = run_program(
        tool_executable(),
        dump_arguments(target, folder.file(L"first.dmp"), {L"--comment", comment}), folder.path());
    ASSERT_EQ(first.exit_code, 0u) << first.output;

    const minidump_file dump(folder.file(L"first.dmp"));
    // The first attempt succeeded: the comment holds no failure lines.
    EXPECT_EQ(dump.comment(), std::wstring(L"Dumped by Ostrel\r\n") + comment);
    const std::vector<std::uint32_t> types = dump.stream_types();
    constexpr std::uint32_t thread_list = 3, module_list = 4;
    EXPECT_TRUE(contains(types, thread_list));
    EXPECT_TRUE(contains(types, module_list));
    EXPECT_TRUE(target.running()) << "dumping a live process leaves it running";
    EXPECT_TRUE(file_exists(folder.file(L"last.dump")))
        << "the marker is created in the current folder";

    // The marker beside the dump file is younger than the default 60 minutes.
    const program_run second = run_program(
        tool_executable(), dump_arguments(target, folder.file(L"second.dmp")), folder.path());
    EXPECT_EQ(second.exit_code, 0u) << second.output;
    EXPECT_FALSE(file_exists(folder.file(L"second.dmp"))) << "flood control skips the dump";
}

// A dump file in a folder that does not exist: flood control reads the marker from the current
// folder, and a run that it lets pass fails to create the file (exit code 5), so every row shows
// the decision without writing a dump.
TEST(ToolOnWindows, FloodControlDecidesByTheMarkersAgeInWholeMinutes) {
    struct row {
        const char* name;
        bool marker;
        int age_minutes;
        const wchar_t* min_interval;  // nullptr: the default of 60
        DWORD exit_code;
    };
    const row rows[] = {
        {"fresh marker, default interval: skipped", true, 0, nullptr, 0},
        {"older than the default interval: passes", true, 61, nullptr, 5},
        {"age equal to the interval: passes", true, 30, L"30", 5},
        {"a minute short of the interval: skipped", true, 30, L"31", 0},
        {"marker in the future, interval 0: skipped", true, -10, L"0", 0},
        {"negative interval: passes a marker written just now", true, 0, L"-1", 5},
        {"no marker: passes", false, 0, nullptr, 5},
    };
    waiting_child target = waiting_child::start();
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        scratch_folder folder;
        if (r.marker) {
            unique_handle marker(CreateFileW(folder.file(L"last.dump").c_str(), GENERIC_WRITE, 0,
                                             nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_NE(marker.get(), INVALID_HANDLE_VALUE);
            marker = unique_handle();
            set_age(folder.file(L"last.dump"), r.age_minutes);
        }
        std::vector<std::wstring> extra;
        if (r.min_interval != nullptr) {
            extra = {L"--min_interval", r.min_interval};
        }
        const std::wstring dump_file = folder.file(L"missing\\x.dmp");
        const program_run run =
            run_program(tool_executable(), dump_arguments(target, dump_file, extra), folder.path());
        EXPECT_EQ(run.exit_code, r.exit_code) << run.output;
        EXPECT_FALSE(file_exists(dump_file));
    }
}

TEST(ToolOnWindows, AProcessThatCannotBeOpenedEndsTheRunWithFourAndCreatesNoFile) {
    scratch_folder folder;
    // Process ids are multiples of four; this one is far above any that Windows hands out.
    const program_run run =
        run_program(tool_executable(),
                    {L"--pid", L"2147483640", L"--exception_ptr", L"0", L"--thread_id", L"4",
                     L"--dump_file", folder.file(L"x.dmp")},
                    folder.path());
    EXPECT_EQ(run.exit_code, 4u) << run.output;
    EXPECT_FALSE(file_exists(folder.file(L"x.dmp")));
    EXPECT_FALSE(file_exists(folder.file(L"last.dump")));
}

// The one full-memory dump of the suite (under Wine it takes about 20 s).
TEST(ToolOnWindows, DumpLevelOneSavesTheWholeMemory) {
    waiting_child target = waiting_child::start();
    scratch_folder folder;
    const program_run run = run_program(
        tool_executable(),
        dump_arguments(target, folder.file(L"full.dmp"), {L"--dump_level", L"1"}), folder.path());
    ASSERT_EQ(run.exit_code, 0u) << run.output;
    constexpr std::uint32_t memory64_list = 9;
    EXPECT_TRUE(contains(minidump_file(folder.file(L"full.dmp")).stream_types(), memory64_list));
}

std::size_t processes_named(const std::wstring& image) {
    unique_handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    std::size_t count = 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        count += _wcsicmp(entry.szExeFile, image.c_str()) == 0;
    }
    return count;
}

TEST(ToolOnWindows, TheSnapshotsCloneIsEndedAfterTheDump) {
    if (running_under_wine()) {
        GTEST_SKIP() << "Wine 8 exports no PssCaptureSnapshot, PssQuerySnapshot or "
                        "PssFreeSnapshot: the tool "
                        "dumps the live process there, which the other dump tests cover";
    }
    waiting_child target = waiting_child::start();
    scratch_folder folder;
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    ASSERT_GT(length, 0u);
    const std::wstring path(self, length);
    const std::wstring image = path.substr(path.find_last_of(L'\\') + 1);
    const std::size_t before = processes_named(image);

    const program_run run = run_program(
        tool_executable(), dump_arguments(target, folder.file(L"snap.dmp")), folder.path());
    ASSERT_EQ(run.exit_code, 0u) << run.output;
    EXPECT_EQ(minidump_file(folder.file(L"snap.dmp")).comment(), std::wstring(L"Dumped by Ostrel"));
    EXPECT_TRUE(target.running());
    EXPECT_EQ(processes_named(image), before) << "the snapshot's clone process was left running";
}

}  // namespace
}  // namespace ozm::windows_testing

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], ozm::windows_testing::waiting_child_switch) == 0) {
        return ozm::windows_testing::run_waiting_child();
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
