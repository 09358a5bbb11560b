// Real Windows processes and files for the Windows-only end-to-end tests: a target process to be
// dumped (this test program started again in its waiting mode), a run of another program with its
// exit code and output, a scratch folder, and a reader for the streams of a minidump file.
//
//   waiting_child target = waiting_child::start();
//   program_run run = run_program(tool_executable(), {L"--pid", std::to_wstring(target.pid())},
//                                 folder.path());
//   EXPECT_EQ(run.exit_code, 0u) << run.output;
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ozm::windows_testing {

// The argument that makes this test program wait to be dumped instead of running its tests.
inline constexpr char waiting_child_switch[] = "--wait-to-be-dumped";

// Blocks for a minute: the body of the waiting mode.
int run_waiting_child();

// True under Wine, which differs from Windows in a few documented places that tests skip.
bool running_under_wine();

// A handle closed when the holder goes.
class unique_handle {
  public:
    explicit unique_handle(HANDLE handle = nullptr) : handle_(handle) {}
    unique_handle(unique_handle&& other) noexcept : handle_(other.release()) {}
    unique_handle& operator=(unique_handle&& other) noexcept;
    unique_handle(const unique_handle&) = delete;
    unique_handle& operator=(const unique_handle&) = delete;
    ~unique_handle();
    HANDLE get() const { return handle_; }
    HANDLE release();

  private:
    HANDLE handle_;
};

// This test program started again in its waiting mode; ended and waited for by the destructor,
// so it never outlives the test (a child left running would hold ctest's output pipes open).
class waiting_child {
  public:
    static waiting_child start();
    waiting_child(waiting_child&&) noexcept = default;
    waiting_child& operator=(waiting_child&&) = delete;
    ~waiting_child();
    DWORD pid() const { return pid_; }
    DWORD main_thread_id() const { return thread_id_; }
    HANDLE process() const { return process_.get(); }
    bool running() const;

  private:
    waiting_child(unique_handle process, DWORD pid, DWORD thread_id)
        : process_(std::move(process)), pid_(pid), thread_id_(thread_id) {}
    unique_handle process_;
    DWORD pid_;
    DWORD thread_id_;
};

struct program_run {
    DWORD exit_code = 0;
    std::string output;  // standard output and standard error, in the order they were written
};

// Runs `program` with `arguments` in `folder` to its end (at most two minutes) and returns its
// exit code and output; fails the calling test through an exception when it cannot be started.
program_run run_program(const std::wstring& program, const std::vector<std::wstring>& arguments,
                        const std::wstring& folder);

// The dump tool's executable in the build tree.
std::wstring tool_executable();

// A new, empty folder under the temporary folder, removed with its content by the destructor.
// Its name is unique per process, since ctest runs several test programs in one Wine prefix.
class scratch_folder {
  public:
    scratch_folder();
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;
    ~scratch_folder();
    const std::wstring& path() const { return path_; }
    std::wstring file(const std::wstring& name) const { return path_ + L"\\" + name; }

  private:
    std::wstring path_;
};

bool file_exists(const std::wstring& path);

// Sets a file's last-write time to `minutes_ago` minutes before the current whole second
// (negative: in the future).
void set_age(const std::wstring& path, int minutes_ago);

// The stream types of a minidump file and the bytes of one of them, read through one checked
// helper that refuses anything outside the file.
class minidump_file {
  public:
    // Throws std::runtime_error when the file cannot be read or is no minidump.
    explicit minidump_file(const std::wstring& path);
    std::vector<std::uint32_t> stream_types() const;
    std::optional<std::vector<unsigned char>> stream(std::uint32_t type) const;
    // The comment stream (type 11) as text, without its terminating zero.
    std::optional<std::wstring> comment() const;

  private:
    std::uint32_t read_u32(std::size_t offset) const;
    std::vector<unsigned char> bytes_;
};

}  // namespace ozm::windows_testing
