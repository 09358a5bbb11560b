// The whole tool run, start to exit, for a normal dump of a small process, beside the minidump
// writer's own share of it (the same dump written in process) and the bare start-up of the tool.
#include <windows.h>
#include <dbghelp.h>

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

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
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
};

sleeping_target& target() {
    static sleeping_target instance;
    return instance;
}

// A temporary folder for the dump (and the tool's marker), removed when the program ends.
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
    std::string file() const { return folder_ + "/bench.dmp"; }

  private:
    std::string folder_;
};

std::string dump_path() {
    static const dump_folder folder;
    return folder.file();
}

int run(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", 1, 0);
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_ToolRunNormalDump(benchmark::State& state) {
    // The tool writes its flood-control marker in the current folder: keep it in the dump folder.
    const std::string folder = std::filesystem::path(dump_path()).parent_path().string();
    if (chdir(folder.c_str()) != 0) {
        state.SkipWithError("cannot enter the dump folder");
        return;
    }
    const std::string pid = std::to_string(target().pid());
    for (auto _ : state) {
        state.PauseTiming();
        unlink(dump_path().c_str());  // a dump goes to a new file, as after a crash
        state.ResumeTiming();
        const int code = run({OZM_TOOL_PATH, "--pid", pid, "--exception_ptr", "0", "--thread_id",
                              pid, "--dump_file", dump_path(), "--min_interval", "-1"});
        if (code != 0) {
            state.SkipWithError(("the tool exited with " + std::to_string(code)).c_str());
            break;
        }
    }
}
BENCHMARK(BM_ToolRunNormalDump)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_WriterOnlyNormalDump(benchmark::State& state) {
    const auto pid = static_cast<DWORD>(target().pid());
    const std::string path = dump_path();
    const std::wstring file_name(path.begin(), path.end());
    for (auto _ : state) {
        state.PauseTiming();
        unlink(path.c_str());
        state.ResumeTiming();
        HANDLE process = OpenProcess(MAXIMUM_ALLOWED, FALSE, pid);
        HANDLE file = CreateFileW(file_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        const BOOL written =
            process != nullptr && file != INVALID_HANDLE_VALUE &&
            MiniDumpWriteDump(process, pid, file, static_cast<MINIDUMP_TYPE>(0x41960), nullptr,
                              nullptr, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
        }
        if (process != nullptr) {
            CloseHandle(process);
        }
        if (!written) {
            state.SkipWithError("MiniDumpWriteDump failed");
            break;
        }
    }
}
BENCHMARK(BM_WriterOnlyNormalDump)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ToolStartAndExit(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(run({OZM_TOOL_PATH, "--help"}));
    }
}
BENCHMARK(BM_ToolStartAndExit)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
