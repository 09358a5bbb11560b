// The real executable against real processes and real files: exit codes, what goes to standard
// output, flood control with markers of chosen ages, and dumps read back.
#include "child_process.h"
#include "minidump_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace ozm::tool::testing {
namespace {

using ozm::minidump::test::minidump_file;

namespace fs = std::filesystem;
using std::chrono::minutes;
using std::chrono::seconds;

// The pid doubles as the thread id, because on Linux the main thread of a process has the pid as
// its thread id. Extra switches go at the end, so a test names just what it varies.
std::vector<std::string> tool_command(int pid, const std::string& dump_file,
                                      std::vector<std::string> extra = {}) {
    std::vector<std::string> argv{tool_path(),         "--pid",       std::to_string(pid),
                                  "--exception_ptr",   "0",           "--thread_id",
                                  std::to_string(pid), "--dump_file", dump_file};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

// Writes an empty marker whose last-write time lies `age` in the past (negative: the future).
void write_marker(const std::string& path, seconds age) {
    // The temporary stream closes at the end of this statement, so the file exists and nothing
    // writes to it after its time is set below.
    std::ofstream(path).flush();
    // Cutting the clock to whole seconds can make the marker up to a second older than asked,
    // never younger. An age of -10 minutes gives a time ten minutes ahead.
    const auto when = std::chrono::time_point_cast<seconds>(std::chrono::system_clock::now()) - age;
    fs::last_write_time(path, std::chrono::file_clock::from_sys(when));
}

// Takes the error_code overload, so a missing marker comes back as an empty optional to compare or
// assert on and does not throw out of the test.
std::optional<std::chrono::system_clock::time_point> marker_time(const std::string& path) {
    std::error_code error;
    const auto written = fs::last_write_time(path, error);
    if (error) {
        return std::nullopt;
    }
    return std::chrono::file_clock::to_sys(written);
}

// The target ends by itself after 60 seconds, so the runs against it have to finish before that.
child_process sleeping_target() {
    return child_process::start({"/bin/sleep", "60"});
}

TEST(ToolRun, HelpGoesToStandardOutputAndEndsTheRunWithThree) {
    temp_folder folder;
    // The line has no --exception_ptr and no --thread_id, yet the help text is expected, and
    // neither a dump nor a marker.
    const tool_run run = run_program(
        {tool_path(), "--help", "--pid", "5", "--dump_file", folder.file("x.dmp")}, folder.path());
    EXPECT_EQ(run.exit_code, 3) << run.error;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(run.output.rfind("Command-line usage:\n", 0), 0u) << run.output;
    // Stops a shorter output here: size() - 2 would wrap around as an unsigned number and substr
    // would throw.
    ASSERT_GE(run.output.size(), 2u);
    EXPECT_EQ(run.output.substr(run.output.size() - 2), "\n\n");
    EXPECT_NE(run.output.find("--min_interval arg"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder.file("x.dmp")));
    EXPECT_FALSE(fs::exists(folder.file("last.dump")));
}

TEST(ToolRun, CommandLineErrorsPrintNothingAndExitWithThree) {
    temp_folder folder;
    // In the third line an unknown switch stands next to --help, and the error wins: the output
    // stays empty. The fourth has the needed switches but a pid that is not a number.
    const std::vector<std::vector<std::string>> lines = {
        {tool_path(), "--pid", "5"},
        {tool_path(), "--bogus"},
        {tool_path(), "--help", "--bogus"},
        {tool_path(), "--pid", "x", "--exception_ptr", "0", "--thread_id", "1", "--dump_file", "a"},
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line.back());
        const tool_run run = run_program(line, folder.path());
        EXPECT_EQ(run.exit_code, 3) << run.error;
        EXPECT_EQ(run.output, "");
    }
}

TEST(ToolRun, PidZeroWritesNothing) {
    temp_folder folder;
    // The rest of the line is well formed, so the pid alone leads to code 3, the same code as a
    // command-line error.
    const tool_run run = run_program(tool_command(0, folder.file("x.dmp")), folder.path());
    EXPECT_EQ(run.exit_code, 3) << run.error;
    EXPECT_FALSE(fs::exists(folder.file("x.dmp")));
    EXPECT_FALSE(fs::exists(folder.file("last.dump")));
}

TEST(ToolRun, ProcessThatDoesNotExistExitsWithFourBeforeAnyFileIsCreated) {
    temp_folder folder;
    // The dump folder exists here, so the unused pid is the one thing that can stop the run.
    const tool_run run =
        run_program(tool_command(unused_pid(), folder.file("x.dmp")), folder.path());
    EXPECT_EQ(run.exit_code, 4) << run.error;
    EXPECT_FALSE(fs::exists(folder.file("x.dmp")));
    EXPECT_FALSE(fs::exists(folder.file("last.dump")));
}

TEST(ToolRun, FolderThatDoesNotExistExitsWithFive) {
    temp_folder folder;
    child_process target = sleeping_target();
    // The target is alive, so opening the process succeeds and the run gets as far as creating the
    // file. The tool does not create the missing folder.
    const tool_run run =
        run_program(tool_command(target.pid(), folder.file("missing/x.dmp")), folder.path());
    EXPECT_EQ(run.exit_code, 5) << run.error;
    EXPECT_FALSE(fs::exists(folder.file("missing")));
    EXPECT_FALSE(fs::exists(folder.file("last.dump")));
}

// Flood control decides before the process is opened, so a pid that does not exist tells the
// two outcomes apart: 0 when the dump was skipped, 4 when it went ahead.
TEST(ToolRun, FloodControlWithMarkersOfChosenAges) {
    enum class where { dump_folder, current_folder, nowhere };
    enum class dump_in { existing_folder, missing_folder, bare_name };
    // The tool skips when the marker's age in minutes is below the interval: 90 < 120 skips, 0 < 0
    // does not. An age keeps growing between writing the marker and the tool's check, so 59:30
    // leaves the run 30 seconds before it would cross the limit, while 60:02 is past it from the
    // start.
    const struct {
        const char* name;
        where marker;
        seconds age;
        // Empty leaves --min_interval off the command line, so the tool's default decides; the
        // rows on both sides of 60 minutes pin that default down. 0 and negative numbers are
        // values of their own and are passed on.
        std::optional<int> min_interval;
        dump_in dump;
        int exit_code;
    } rows[] = {
        {"a marker 30 minutes old skips",
         where::dump_folder,
         minutes(30),
         {},
         dump_in::existing_folder,
         0},
        {"59 minutes 30 seconds still skip",
         where::dump_folder,
         minutes(59) + seconds(30),
         {},
         dump_in::existing_folder,
         0},
        {"60 minutes let the dump go ahead",
         where::dump_folder,
         minutes(60) + seconds(2),
         {},
         dump_in::existing_folder,
         4},
        {"a longer interval skips an older marker", where::dump_folder, minutes(90), 120,
         dump_in::existing_folder, 0},
        {"interval 0 dumps on every run", where::dump_folder, seconds(0), 0,
         dump_in::existing_folder, 4},
        {"a marker in the future skips interval 0", where::dump_folder, -minutes(10), 0,
         dump_in::existing_folder, 0},
        {"a negative interval dumps right after a dump", where::dump_folder, seconds(0), -1,
         dump_in::existing_folder, 4},
        // The comparison is plain signed arithmetic: a marker far enough ahead is below it too.
        {"a marker ten minutes ahead is below an interval of -5", where::dump_folder, -minutes(10),
         -5, dump_in::existing_folder, 0},
        {"a marker ten minutes ahead is not below an interval of -11", where::dump_folder,
         -minutes(10), -11, dump_in::existing_folder, 4},
        {"no marker at all", where::nowhere, seconds(0), {}, dump_in::existing_folder, 4},
        {"the current folder's marker does not count for an existing dump folder",
         where::current_folder,
         minutes(5),
         {},
         dump_in::existing_folder,
         4},
        {"a missing dump folder reads the current folder's marker",
         where::current_folder,
         minutes(5),
         {},
         dump_in::missing_folder,
         0},
        {"a bare file name reads the current folder's marker",
         where::current_folder,
         minutes(5),
         {},
         dump_in::bare_name,
         0},
        {"an old marker in the current folder lets a missing dump folder pass",
         where::current_folder,
         minutes(61),
         {},
         dump_in::missing_folder,
         4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets new folders, so no marker is left over from the row before. Two separate
        // folders show which of them the tool reads its marker from.
        temp_folder current;
        temp_folder dumps;
        std::string marker;
        if (row.marker == where::dump_folder) {
            marker = dumps.file("last.dump");
        } else if (row.marker == where::current_folder) {
            marker = current.file("last.dump");
        }
        if (!marker.empty()) {
            write_marker(marker, row.age);
        }
        // Read back from the file, not worked out from the age, so rounding by the file system
        // cannot upset the comparison after the run.
        const auto before = marker.empty() ? std::nullopt : marker_time(marker);
        std::string dump_file = dumps.file("x.dmp");
        if (row.dump == dump_in::missing_folder) {
            dump_file = dumps.file("missing/x.dmp");
        } else if (row.dump == dump_in::bare_name) {
            dump_file = "x.dmp";
        }
        std::vector<std::string> extra;
        if (row.min_interval) {
            extra = {"--min_interval", std::to_string(*row.min_interval)};
        }
        // The tool runs inside the current folder, which is where a bare file name leads. With an
        // unused pid, code 0 cannot come from a finished dump, so it has to mean a skip.
        const tool_run run =
            run_program(tool_command(unused_pid(), dump_file, extra), current.path());
        EXPECT_EQ(run.exit_code, row.exit_code) << run.error;
        EXPECT_FALSE(fs::exists(dumps.file("x.dmp")));
        EXPECT_FALSE(fs::exists(current.file("x.dmp")));
        if (!marker.empty()) {
            EXPECT_EQ(marker_time(marker), before) << "a run that writes no dump leaves the marker";
        }
    }
}

TEST(ToolRun, DumpIsWrittenWithItsCommentAndTheMarkerInTheCurrentFolder) {
    temp_folder current;
    temp_folder dumps;
    child_process target = sleeping_target();
    // The name holds a space and a two-byte UTF-8 character, so the path has to come through the
    // tool's conversions unharmed.
    const std::string dump_file = dumps.file("target \xc3\xbc.dmp");
    // Mixes ASCII, three-byte characters and a four-byte one. The last lies outside the basic
    // plane and becomes a surrogate pair, two UTF-16 units, in the comment read back below.
    const std::string comment = "night shift \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80";
    const tool_run run =
        run_program(tool_command(target.pid(), dump_file, {"--comment", comment}), current.path());
    ASSERT_EQ(run.exit_code, 0) << run.error;

    struct stat info {};
    ASSERT_EQ(stat(dump_file.c_str(), &info), 0);
    // The mask drops the file type bits; 0600 lets the owner read and write and gives group and
    // others nothing.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the dump holds the process's memory";

    // The optional lets the file be loaded inside the assertion and used after it; a failed load
    // ends the test before the empty optional is read.
    std::optional<minidump_file> dump;
    ASSERT_NO_THROW(dump.emplace(minidump_file::load(dump_file)));
    EXPECT_EQ(dump->comment(), u"Dumped by Ostrel\r\nnight shift \u65e5\u672c \U0001F600");
    EXPECT_EQ(dump->flags(), 0x41960u);
    EXPECT_FALSE(dump->exception().has_value()) << "exception_ptr 0 passes no exception";

    EXPECT_TRUE(fs::exists(current.file("last.dump")))
        << "the marker is written where the tool runs";
    EXPECT_FALSE(fs::exists(dumps.file("last.dump")));

    // The marker sits in the tool's folder, not the dump's: a second run dumps again.
    const tool_run again = run_program(tool_command(target.pid(), dump_file), current.path());
    EXPECT_EQ(again.exit_code, 0) << again.error;
    // Without --comment the fixed text stands alone, with no line break after it. That the first
    // run's comment is gone also proves that the file was written anew.
    EXPECT_EQ(minidump_file::load(dump_file).comment(), u"Dumped by Ostrel");

    // Run from the dump's folder, the marker it writes is the one the next run reads.
    ASSERT_EQ(run_program(tool_command(target.pid(), dump_file), dumps.path()).exit_code, 0);
    // Code 0 stands for a written dump and for a skipped one alike, so the old file has to go
    // first: only its absence afterwards shows the skip.
    fs::remove(dump_file);
    const tool_run skipped = run_program(tool_command(target.pid(), dump_file), dumps.path());
    EXPECT_EQ(skipped.exit_code, 0) << skipped.error;
    EXPECT_FALSE(fs::exists(dump_file)) << "flood control skipped the third dump";
}

TEST(ToolRun, ContentSwitchesReachTheDump) {
    temp_folder folder;
    child_process target = sleeping_target();
    const std::string dump_file = folder.file("full.dmp");
    const tool_run run =
        run_program(tool_command(target.pid(), dump_file,
                                 {"--dump_level", "1", "--handle_data", "1", "--data_segs", "1"}),
                    folder.path());
    ASSERT_EQ(run.exit_code, 0) << run.error;
    std::optional<minidump_file> dump;
    ASSERT_NO_THROW(dump.emplace(minidump_file::load(dump_file)));
    // The three switches together add the low bits 0x7 to the 0x41960 of a run without them.
    EXPECT_EQ(dump->flags(), 0x41967u);
}

TEST(ToolRun, SuccessfulDumpRefreshesAnOldMarker) {
    temp_folder folder;
    child_process target = sleeping_target();
    // Twice the default interval of 60 minutes, so flood control lets this run pass.
    write_marker(folder.file("last.dump"), minutes(120));
    // Two seconds of slack, since a file's time stamp may lie a little behind the system clock.
    const auto start = std::chrono::system_clock::now() - seconds(2);
    const tool_run run =
        run_program(tool_command(target.pid(), folder.file("x.dmp")), folder.path());
    ASSERT_EQ(run.exit_code, 0) << run.error;
    // The marker existed before the run, so its presence proves nothing; its time has to have
    // moved from two hours ago to the time of this run.
    const auto refreshed = marker_time(folder.file("last.dump"));
    ASSERT_TRUE(refreshed.has_value());
    EXPECT_GE(*refreshed, start);
}

// A process that another tracer holds cannot be traced again: every attempt fails.
TEST(ToolRun, TargetHeldByAnotherTracerFailsAllThreeAttempts) {
    temp_folder folder;
    child_process target = sleeping_target();
    // PTRACE_SEIZE attaches without stopping the target. Linux allows a process one tracer at a
    // time, and the test process now holds that place.
    ASSERT_EQ(ptrace(PTRACE_SEIZE, target.pid(), nullptr, nullptr), 0);
    const std::string dump_file = folder.file("x.dmp");
    const tool_run run = run_program(tool_command(target.pid(), dump_file), folder.path());
    // Code 6 and not 4: the process could be opened and the file created, and the failure came
    // with the dump itself.
    EXPECT_EQ(run.exit_code, 6) << run.error;
    EXPECT_TRUE(fs::exists(dump_file)) << "the file of a failed dump stays";
    EXPECT_FALSE(fs::exists(folder.file("last.dump"))) << "a failed dump leaves no marker";
}

}  // namespace
}  // namespace ozm::tool::testing
