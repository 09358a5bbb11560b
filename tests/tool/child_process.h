// Real processes for the tool's tests: a target that waits to be dumped, and a run of the tool's
// executable with its exit code and both output streams.
//
//   child_process target = child_process::start({"/bin/sleep", "60"});
//   tool_run run = run_program({tool_path(), "--pid", std::to_string(target.pid()), ...}, folder);
//   EXPECT_EQ(run.exit_code, 0) << run.error;
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace ozm::tool::testing {

// A started program, killed and reaped when the holder goes out of scope.
class child_process {
  public:
    static child_process start(const std::vector<std::string>& argv);
    child_process(child_process&& other) noexcept;
    child_process& operator=(child_process&&) = delete;
    child_process(const child_process&) = delete;
    ~child_process();

    pid_t pid() const { return pid_; }
    // Waits for the program to end and returns its raw wait status.
    int wait();

  private:
    explicit child_process(pid_t pid) : pid_(pid) {}
    pid_t pid_;
    bool reaped_ = false;
};

struct tool_run {
    int exit_code = -1;  // -1 when the program did not exit normally
    int term_signal = 0;
    std::string output;  // standard output
    std::string error;   // standard error
};

// Runs a program to its end in `folder` (the current directory when empty).
tool_run run_program(const std::vector<std::string>& argv, const std::string& folder = "");

// The tool's executable in the build tree.
std::string tool_path();

// A process id that no process has: above the kernel's largest.
int unused_pid();

// A fresh, empty folder under the test temporary directory, removed with its content at the end.
class temp_folder {
  public:
    temp_folder();
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;
    ~temp_folder();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

}  // namespace ozm::tool::testing
