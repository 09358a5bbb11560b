// What the tool benchmarks share: a small process that waits to be dumped, a temporary folder for
// the dumps, running the tool with its output sent away, and the loop that times whole dump runs.
//
//   run_dumps(state, tool_path);  // in a benchmark body: one normal dump of target() per iteration
#pragma once

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ozm::bench {

// A small process that waits to be dumped, started once for all runs.
class sleeping_target {
  public:
    sleeping_target() {
        char sleep[] = "/bin/sleep";
        char seconds[] = "600";
        char* argv[] = {sleep, seconds, nullptr};
        posix_spawn(&pid_, argv[0], nullptr, nullptr, argv, environ);
    }
    ~sleeping_target() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    sleeping_target(const sleeping_target&) = delete;
    sleeping_target& operator=(const sleeping_target&) = delete;
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
};

inline sleeping_target& target() {
    static sleeping_target instance;
    return instance;
}

// A temporary folder for the dumps (and the tool's marker), removed when the program ends; its
// path is empty when it could not be made.
class dump_folder {
  public:
    dump_folder() {
        char pattern[] = "/tmp/ozm_tool_bench_XXXXXX";
        if (mkdtemp(pattern) != nullptr) {
            folder_ = pattern;
        }
    }
    ~dump_folder() {
        if (!folder_.empty()) {
            std::filesystem::remove_all(folder_);
        }
    }
    dump_folder(const dump_folder&) = delete;
    dump_folder& operator=(const dump_folder&) = delete;
    const std::string& path() const { return folder_; }
    std::string file() const { return folder_ + "/bench.dmp"; }

  private:
    std::string folder_;
};

inline const dump_folder& folder() {
    static const dump_folder instance;
    return instance;
}

// One run with standard output and error sent to /dev/null; its exit code, -1 when it could not
// be started or did not exit normally.
inline int run(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Times whole runs of `tool` writing a normal dump of target() into a new file each time.
inline void run_dumps(benchmark::State& state, const std::string& tool) {
    if (folder().path().empty()) {
        state.SkipWithError("cannot make the dump folder");
        return;
    }
    // The tool writes its flood-control marker in the current folder: keep it in the dump folder.
    if (chdir(folder().path().c_str()) != 0) {
        state.SkipWithError("cannot enter the dump folder");
        return;
    }
    const std::string pid = std::to_string(target().pid());
    const std::string dump = folder().file();
    for (auto _ : state) {
        state.PauseTiming();
        unlink(dump.c_str());  // a dump goes to a new file, as after a crash
        state.ResumeTiming();
        const int code = run({tool, "--pid", pid, "--exception_ptr", "0", "--thread_id", pid,
                              "--dump_file", dump, "--min_interval", "-1"});
        if (code != 0) {
            state.SkipWithError(("the tool exited with " + std::to_string(code)).c_str());
            break;
        }
    }
}

}  // namespace ozm::bench
