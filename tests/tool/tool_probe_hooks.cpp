// A test build of the tool's executable: the real entry and run, plus hooks chosen through the
// environment before the entry runs. They put the platform into a state that a test cannot make
// from outside (failing dump attempts, a chosen or missing common application-data folder), and
// report the log file's state at the start of the C run time's exit processing.
//
//   OZM_PROBE_DUMP_FAILURES=2:112      the next 2 dump attempts fail with error 112
//   OZM_PROBE_COMMON_APPDATA=/tmp/x    the common application-data folder is /tmp/x
//   OZM_PROBE_NO_COMMON_APPDATA=1      the common application-data folder cannot be found
//   OZM_PROBE_EXIT_REPORT=/tmp/report  written by the first exit handler of the C run time:
//                                      "open <n>" (descriptors still open on a file named
//                                      "ViveZeduded.log") and "size <bytes>" (the size at that
//                                      moment of the file OZM_PROBE_EXIT_LOG names)
#include "lifetime/main_at_exit.h"

#include <platform/testing.h>

#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace {

std::string exit_report_path;
std::string watched_log_path;

// The descriptors of this process open on a file named "ViveZeduded.log".
int open_log_descriptors() {
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && target.filename() == "ViveZeduded.log") {
            ++count;
        }
    }
    return count;
}

void report_at_exit() {
    const int open = open_log_descriptors();
    std::error_code error;
    const auto size = std::filesystem::file_size(watched_log_path, error);
    std::ofstream(exit_report_path) << "open " << open << "\nsize " << (error ? 0 : size) << "\n";
}

struct probe_hooks {
    probe_hooks() {
        if (const char* failures = std::getenv("OZM_PROBE_DUMP_FAILURES")) {
            unsigned times = 0;
            unsigned long code = 0;
            if (std::sscanf(failures, "%u:%lu", &times, &code) == 2) {
                ozm_testing_dbghelp_fail(times, static_cast<DWORD>(code));
            }
        }
        if (const char* folder = std::getenv("OZM_PROBE_COMMON_APPDATA")) {
            ozm::platform::testing::set_known_folder(CSIDL_COMMON_APPDATA,
                                                     std::filesystem::path(folder).wstring());
        }
        if (std::getenv("OZM_PROBE_NO_COMMON_APPDATA") != nullptr) {
            ozm::platform::testing::fail_known_folder(CSIDL_COMMON_APPDATA, E_FAIL);
        }
        if (const char* report = std::getenv("OZM_PROBE_EXIT_REPORT")) {
            exit_report_path = report;
            const char* log = std::getenv("OZM_PROBE_EXIT_LOG");
            watched_log_path = log != nullptr ? log : "";
            // The oldest main-module action runs last, after the connector callbacks; the exit
            // handler it registers is the newest, so the C run time runs it first.
            ozm::main::register_at_exit_action([] { std::atexit(&report_at_exit); });
        }
    }
};

const probe_hooks hooks;

}  // namespace
