// The tool's log, end to end with the real executable (and its test build with platform hooks,
// tool_probe_hooks.cpp): the lines of each kind of run in the log file and on standard error, the
// file's bytes, where the file goes with and without a registered installation, the moment the
// file is closed, and several runs writing one file at once.
#include "child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/ptrace.h>

namespace ozm::tool::testing {
namespace {

namespace fs = std::filesystem;

std::string probe_path() {
    return OZM_TOOL_PROBE_PATH;
}

// Sets an environment variable for the runs of one test, and takes it away at the end.
class scoped_environment {
  public:
    scoped_environment(const char* name, const std::string& value) : name_(name) {
        setenv(name, value.c_str(), 1);
    }
    ~scoped_environment() { unsetenv(name_); }
    scoped_environment(const scoped_environment&) = delete;
    scoped_environment& operator=(const scoped_environment&) = delete;

  private:
    const char* name_;
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A registry whose one installation (the second brand's main product) has its program folder
// at the build tree, which holds the executable and its test build, and its data folder here.
class installation {
  public:
    explicit installation(bool with_log_folder = true) {
        fs::create_directories(root_.file("registry"));
        fs::create_directories(data_folder());
        if (with_log_folder) {
            fs::create_directories(data_folder() + "/log");
        }
        std::ofstream(root_.file("registry/machine.reg"), std::ios::binary)
            << "Windows Registry Editor Version 5.00\r\n\r\n"
            << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\ZEM\\Sentinel]\r\n"
            << "\"ProgramFolder\"=\"" << OZM_BUILD_TREE << "/\"\r\n"
            << "\"DataFolder\"=\"" << data_folder() << "\"\r\n";
    }
    std::string registry() const { return root_.file("registry"); }
    std::string data_folder() const { return root_.file("data"); }
    std::string log_file() const { return data_folder() + "/log/ViveZeduded.log"; }
    std::string work_file(const std::string& name) const { return root_.file(name); }
    const std::string& folder() const { return root_.path(); }

  private:
    temp_folder root_;
};

// The registry folder of the runs: an installation's, or an empty one (nothing registered).
class registry_for_runs {
  public:
    explicit registry_for_runs(const std::string& folder) : env_("OZM_REGISTRY_ROOT", folder) {}

  private:
    scoped_environment env_;
};

struct record {
    std::string level;
    std::string facility;
    std::string process;
    std::string thread;
    std::string message;  // further lines joined with '\n', their indent removed
};

constexpr std::size_t kHeaderWidth = 64;

// The records of a text whose lines end with `line_end`; a line that fits no layout fails.
std::vector<record> parse_records(const std::string& text, const std::string& line_end) {
    static const std::regex header(
        R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[(\w+) *\] \[(\w+) *\] \[ *(\d+): *(\d+)\] )");
    std::vector<record> records;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find(line_end, start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "a line without its line end: " << text.substr(start);
            break;
        }
        const std::string line = text.substr(start, end - start);
        start = end + line_end.size();
        std::smatch match;
        if (std::regex_search(line, match, header, std::regex_constants::match_continuous)) {
            EXPECT_EQ(match.length(0), static_cast<long>(kHeaderWidth)) << line;
            records.push_back({match[1], match[2], match[3], match[4], match.suffix()});
        } else if (!records.empty() && line.rfind(std::string(kHeaderWidth, ' '), 0) == 0) {
            records.back().message += "\n" + line.substr(kHeaderWidth);
        } else {
            ADD_FAILURE() << "a line that is no log line: '" << line << "'";
        }
    }
    return records;
}

// The log file's records, after checking its byte order mark and its line ends.
std::vector<record> file_records(const std::string& path) {
    const std::string bytes = read_file(path);
    if (bytes.rfind("\xEF\xBB\xBF", 0) != 0) {
        ADD_FAILURE() << "the log file does not start with the UTF-8 byte order mark";
        return {};
    }
    const std::string text = bytes.substr(3);
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
        if (at == 0 || text[at - 1] != '\r') {
            ADD_FAILURE() << "a line feed without its carriage return at " << at;
            break;
        }
    }
    return parse_records(text, "\r\n");
}

std::vector<record> stream_records(const std::string& text) {
    EXPECT_EQ(text.find('\r'), std::string::npos) << "standard error gets plain line feeds";
    return parse_records(text, "\n");
}

std::vector<std::pair<std::string, std::string>> levels_and_messages(
    const std::vector<record>& records) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const record& r : records) {
        EXPECT_EQ(r.facility, "dump");
        EXPECT_EQ(r.process, r.thread) << "the tool logs from its main thread";
        out.emplace_back(r.level, r.message);
    }
    return out;
}

std::vector<std::string> tool_arguments(const std::string& program, int pid,
                                        const std::string& dump_file,
                                        std::vector<std::string> extra = {}) {
    std::vector<std::string> argv{
        program,       "--pid", std::to_string(pid), "--exception_ptr", "0",
        "--thread_id", "1",     "--dump_file",       dump_file};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

void write_marker(const std::string& path, std::chrono::seconds age) {
    std::ofstream(path).flush();
    const auto now =
        std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    fs::last_write_time(path, std::chrono::file_clock::from_sys(now - age));
}

const std::string kArming = "Virivadove is arming.";

// What each kind of run writes: the file and standard error hold the same lines, those of the
// run and nothing else.
TEST(ToolLog, EveryKindOfRunWritesItsLinesToTheFileAndToStandardError) {
    child_process target = child_process::start({"/bin/sleep", "60"});
    const int missing = unused_pid();
    using lines = std::vector<std::pair<std::string, std::string>>;
    const struct {
        const char* name;
        bool marker;  // a marker 12 minutes old beside the dump file
        std::vector<std::string> (*arguments)(const std::string& dump, int pid, int missing);
        int exit_code;
        lines (*expected)(const std::string& dump, int pid, int missing);
    } rows[] = {
        {"a dump", false,
         [](const std::string& dump, int pid, int) {
             return tool_arguments(tool_path(), pid, dump);
         },
         0,
         [](const std::string& dump, int pid, int) {
             return lines{{"info", kArming},
                          {"info", "Successfully dumped process " + std::to_string(pid) +
                                       " into '" + dump + "'"}};
         }},
        {"a flood-control skip", true,
         [](const std::string& dump, int pid, int) {
             return tool_arguments(tool_path(), pid, dump);
         },
         0,
         [](const std::string&, int, int) {
             return lines{{"info", kArming},
                          {"notice",
                           "Minimum interval between dumps (60 minutes) was not yet reached as "
                           "last dump was created 12 minutes ago. No dump was created."}};
         }},
        {"a missing option", false,
         [](const std::string&, int pid, int) {
             return std::vector<std::string>{tool_path(), "--pid", std::to_string(pid)};
         },
         3,
         [](const std::string&, int, int) {
             return lines{{"info", kArming},
                          {"fatal",
                           "ViveZeduded failed\nException: Error: Argument parsing failed \n"
                           "Code: 0x00000003 (3)\nException: Not enough arguments supplied\n"
                           "Code: 0x000000a0 (160)"}};
         }},
        {"a process that does not exist", false,
         [](const std::string& dump, int, int missing) {
             return tool_arguments(tool_path(), missing, dump);
         },
         4,
         [](const std::string&, int, int missing) {
             return lines{
                 {"info", kArming},
                 {"fatal", "ViveZeduded failed\nException: Failed to open process with id " +
                               std::to_string(missing) + ", error code: 87\nCode: 0x00000004 (4)"}};
         }},
        {"--help", false,
         [](const std::string& dump, int pid, int) {
             return tool_arguments(tool_path(), pid, dump, {"--help"});
         },
         3,
         [](const std::string&, int, int) {
             return lines{{"info", kArming}};
         }},
        {"--pid 0", false,
         [](const std::string& dump, int, int) { return tool_arguments(tool_path(), 0, dump); }, 3,
         [](const std::string&, int, int) {
             return lines{{"info", kArming}};
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const installation product;
        const registry_for_runs registry(product.registry());
        const std::string dump = product.work_file("x.dmp");
        if (row.marker) {
            write_marker(product.work_file("last.dump"), std::chrono::minutes(12));
        }
        const tool_run run =
            run_program(row.arguments(dump, target.pid(), missing), product.folder());
        EXPECT_EQ(run.exit_code, row.exit_code) << run.error;
        const std::vector<record> in_file = file_records(product.log_file());
        EXPECT_EQ(levels_and_messages(in_file), row.expected(dump, target.pid(), missing));
        const std::vector<record> on_stderr = stream_records(run.error);
        EXPECT_EQ(levels_and_messages(on_stderr), levels_and_messages(in_file));
        // The same records, down to the time, the ids and the layout.
        std::string file_text = read_file(product.log_file()).substr(3);
        for (std::size_t at = file_text.find("\r\n"); at != std::string::npos;
             at = file_text.find("\r\n", at)) {
            file_text.erase(at, 1);
        }
        EXPECT_EQ(file_text, run.error);
    }
}

// Failed attempts are logged at error as they happen: a real target that another tracer holds
// fails all three, and the test build's hook makes two fail before the third writes the dump.
TEST(ToolLog, RetryLadderLogsEachFailedAttempt) {
    const std::string limited = "retrying with limited dump content settings...";
    const std::string minimal = "retrying with minimal content settings...";
    {
        SCOPED_TRACE("three real failures");
        const installation product;
        const registry_for_runs registry(product.registry());
        child_process target = child_process::start({"/bin/sleep", "60"});
        ASSERT_EQ(ptrace(PTRACE_SEIZE, target.pid(), nullptr, nullptr), 0);
        const tool_run run =
            run_program(tool_arguments(tool_path(), target.pid(), product.work_file("x.dmp")),
                        product.folder());
        EXPECT_EQ(run.exit_code, 6) << run.error;
        const auto expected = std::vector<std::pair<std::string, std::string>>{
            {"info", kArming},
            {"error", "Failed to dump process with error 0x5, " + limited},
            {"error", "Failed to dump process with error 0x5, " + minimal},
            {"error", "Failed to dump process with error 0x5"},
            {"fatal",
             "ViveZeduded failed\nException: MiniDumpWriteDump failed, error: 5\n"
             "Code: 0x00000006 (6)"}};
        EXPECT_EQ(levels_and_messages(file_records(product.log_file())), expected);
        EXPECT_EQ(levels_and_messages(stream_records(run.error)), expected);
    }
    {
        SCOPED_TRACE("success on the third attempt");
        const installation product;
        const registry_for_runs registry(product.registry());
        const scoped_environment failures("OZM_PROBE_DUMP_FAILURES", "2:112");
        child_process target = child_process::start({"/bin/sleep", "60"});
        const std::string dump = product.work_file("x.dmp");
        const tool_run run =
            run_program(tool_arguments(probe_path(), target.pid(), dump), product.folder());
        EXPECT_EQ(run.exit_code, 0) << run.error;
        const auto expected = std::vector<std::pair<std::string, std::string>>{
            {"info", kArming},
            {"error", "Failed to dump process with error 0x70, " + limited},
            {"error", "Failed to dump process with error 0x70, " + minimal},
            {"info", "Successfully dumped process " + std::to_string(target.pid()) + " into '" +
                         dump + "'"}};
        EXPECT_EQ(levels_and_messages(file_records(product.log_file())), expected);
        EXPECT_EQ(levels_and_messages(stream_records(run.error)), expected);
    }
}

// A second run appends to the file: one byte order mark, the first run's lines kept.
TEST(ToolLog, RunsAppendToOneFileWithOneByteOrderMark) {
    const installation product;
    const registry_for_runs registry(product.registry());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(run_program({tool_path(), "--help"}, product.folder()).exit_code, 3);
    }
    const std::string bytes = read_file(product.log_file());
    EXPECT_EQ(bytes.find("\xEF\xBB\xBF", 1), std::string::npos);
    const std::vector<record> records = file_records(product.log_file());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(records[0].process, records[1].process);
}

// Without a registered installation the executable's own version resource names the brand, and
// the log goes to that brand's default data folder below the common application-data folder.
TEST(ToolLog, WithoutRegisteredInstallationTheBrandDefaultFolderIsUsed) {
    temp_folder folder;
    fs::create_directories(folder.file("registry"));
    fs::create_directories(folder.file("common/ZEM/Sentinel/log"));
    const registry_for_runs registry(folder.file("registry"));
    const scoped_environment common("OZM_PROBE_COMMON_APPDATA", folder.file("common"));
    const tool_run run = run_program({probe_path(), "--help"}, folder.path());
    EXPECT_EQ(run.exit_code, 3) << run.error;
    const std::vector<record> records =
        file_records(folder.file("common/ZEM/Sentinel/log/ViveZeduded.log"));
    EXPECT_EQ(levels_and_messages(records),
              (std::vector<std::pair<std::string, std::string>>{{"info", kArming}}));
}

// The folder is never created by the tool: without it there is no file, and standard error still
// gets every line.
TEST(ToolLog, DataFolderWithoutLogFolderWritesNoFileButStandardErrorIsComplete) {
    const installation product(false);
    const registry_for_runs registry(product.registry());
    child_process target = child_process::start({"/bin/sleep", "60"});
    const std::string dump = product.work_file("x.dmp");
    const tool_run run =
        run_program(tool_arguments(tool_path(), target.pid(), dump), product.folder());
    EXPECT_EQ(run.exit_code, 0) << run.error;
    EXPECT_TRUE(fs::is_empty(product.data_folder())) << "nothing is created in the data folder";
    EXPECT_EQ(levels_and_messages(stream_records(run.error)),
              (std::vector<std::pair<std::string, std::string>>{
                  {"info", kArming},
                  {"info", "Successfully dumped process " + std::to_string(target.pid()) +
                               " into '" + dump + "'"}}));
}

// A data folder that cannot be determined costs the log file, not the run: standard error says
// why in one line, then gets the run's lines, and the exit code is the run's own.
TEST(ToolLog, DataFolderThatCannotBeDeterminedLeavesTheRunAndItsExitCode) {
    temp_folder folder;
    fs::create_directories(folder.file("registry"));
    const registry_for_runs registry(folder.file("registry"));
    const scoped_environment no_common("OZM_PROBE_NO_COMMON_APPDATA", "1");
    const int missing = unused_pid();
    const tool_run run =
        run_program(tool_arguments(probe_path(), missing, folder.file("x.dmp")), folder.path());
    EXPECT_EQ(run.exit_code, 4) << run.error;
    const std::string first_line = run.error.substr(0, run.error.find('\n') + 1);
    EXPECT_EQ(first_line,
              "ViveZeduded: no log file, the data folder cannot be determined: Unable to "
              "retrieve a path of the known folder (35)!\n");
    const std::vector<record> records = stream_records(run.error.substr(first_line.size()));
    ASSERT_EQ(records.size(), 2u) << run.error;
    EXPECT_EQ(records[0].message, kArming);
    EXPECT_EQ(records[1].level, "fatal");
}

// The log module is destroyed when the main function returns, so at the start of the C run
// time's exit processing the file is closed and holds the run's last line.
TEST(ToolLog, LogFileIsClosedBeforeTheRunTimesExitHandlersRun) {
    const installation product;
    const registry_for_runs registry(product.registry());
    const std::string report = product.work_file("exit_report.txt");
    const scoped_environment exit_report("OZM_PROBE_EXIT_REPORT", report);
    const scoped_environment exit_log("OZM_PROBE_EXIT_LOG", product.log_file());
    child_process target = child_process::start({"/bin/sleep", "60"});
    const tool_run run = run_program(
        tool_arguments(probe_path(), target.pid(), product.work_file("x.dmp")), product.folder());
    ASSERT_EQ(run.exit_code, 0) << run.error;
    const std::string size = std::to_string(fs::file_size(product.log_file()));
    EXPECT_EQ(read_file(report), "open 0\nsize " + size + "\n");
    const std::vector<record> records = file_records(product.log_file());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].message.rfind("Successfully dumped process ", 0), 0u);
}

// Runs started together append to one file: every line whole, none lost, each run's records in
// its own order.
TEST(ToolLog, SeveralRunsAtOnceLoseNoLine) {
    const installation product;
    const registry_for_runs registry(product.registry());
    const int missing = unused_pid();
    constexpr int kRuns = 12;
    std::vector<std::thread> runs;
    std::vector<int> exit_codes(kRuns, -1);
    for (int i = 0; i < kRuns; ++i) {
        runs.emplace_back([&, i] {
            exit_codes[i] =
                run_program(tool_arguments(tool_path(), missing, product.work_file("x.dmp")),
                            product.folder())
                    .exit_code;
        });
    }
    for (std::thread& run : runs) {
        run.join();
    }
    for (int code : exit_codes) {
        EXPECT_EQ(code, 4);
    }
    std::map<std::string, std::vector<std::string>> by_process;
    for (const record& r : file_records(product.log_file())) {
        by_process[r.process].push_back(r.message);
    }
    EXPECT_EQ(by_process.size(), static_cast<std::size_t>(kRuns));
    const std::string failure = "ViveZeduded failed\nException: Failed to open process with id " +
                                std::to_string(missing) + ", error code: 87\nCode: 0x00000004 (4)";
    for (const auto& [process, messages] : by_process) {
        SCOPED_TRACE(process);
        EXPECT_EQ(messages, (std::vector<std::string>{kArming, failure}));
    }
}

}  // namespace
}  // namespace ozm::tool::testing
