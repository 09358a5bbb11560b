/*
 * Runs other programs with fork and execv and reports how they end. child_process::start leaves
 * the program running and returns its owner, whose destructor kills and reaps it unless wait() has
 * already done so. run_program instead stays until the program ends: it drains both output pipes
 * in one poll loop, then reaps and fills a tool_run. In both, the argument array is built before
 * the fork, and a failed execv shows up as exit code 127, not as an exception.
 */
#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ozm::tool::testing {

namespace {

// The result borrows the strings' storage, so `argv` must stay alive and unchanged until execv has
// run. execv finds the end of the list by the null pointer.
std::vector<char*> make_argv(const std::vector<std::string>& argv) {
    std::vector<char*> result;
    for (const std::string& argument : argv) {
        result.push_back(const_cast<char*>(argument.c_str()));
    }
    result.push_back(nullptr);
    return result;
}

// Reads errno, so call it directly after the failed call, before anything can overwrite it.
[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

child_process child_process::start(const std::vector<std::string>& argv) {
    std::vector<char*> args = make_argv(argv);
    const pid_t pid = fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        execv(args[0], args.data());
        _exit(127);
    }
    return child_process(pid);
}

child_process::child_process(child_process&& other) noexcept
    : pid_(other.pid_), reaped_(other.reaped_) {
    // Marks the source as reaped, so that its destructor does not kill the process that now
    // belongs to the new object.
    other.reaped_ = true;
}

child_process::~child_process() {
    if (!reaped_) {
        kill(pid_, SIGKILL);
        wait();
    }
}

int child_process::wait() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    reaped_ = true;
    return status;
}

tool_run run_program(const std::vector<std::string>& argv, const std::string& folder) {
    int out[2];
    int err[2];
    // O_CLOEXEC closes these descriptors at execv; the copies that dup2 makes lack the flag and
    // stay open as the program's streams.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        fail("pipe2");
    }
    std::vector<char*> args = make_argv(argv);
    const pid_t pid = fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        if (!folder.empty() && chdir(folder.c_str()) != 0) {
            _exit(126);
        }
        execv(args[0], args.data());
        _exit(127);
    }
    // While the parent holds a write end, read never reports end of file and the loop below would
    // not finish.
    close(out[1]);
    close(err[1]);

    tool_run run;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.output, &run.error};
    int open_streams = 2;
    while (open_streams > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // Both pipes are served in turn: reading one to its end first could block forever once the
        // program fills the other.
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof(buffer));
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll skips negative descriptors, so a finished stream no longer wakes the loop.
                fds[i].fd = -1;
                --open_streams;
            }
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        run.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.term_signal = WTERMSIG(status);
    }
    return run;
}

std::string tool_path() {
    return OZM_TOOL_PATH;
}

int unused_pid() {
    std::ifstream limit("/proc/sys/kernel/pid_max");
    // Kept when the file cannot be opened; the result is then 4194305.
    long largest = 4194304;
    limit >> largest;
    return static_cast<int>(largest + 1);
}

temp_folder::temp_folder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/ozm_tool_test_XXXXXX";
    // mkdtemp overwrites the X's in place, so `pattern` holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        fail("mkdtemp");
    }
    path_ = pattern;
}

temp_folder::~temp_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace ozm::tool::testing
