// The whole run of the installed tool, start to exit, for a normal dump of a small process: with
// its log written to the registered installation's data folder, beside the same run whose log
// set-up finds no log folder (standard error only), a run with nothing registered, and, when
// OZM_BENCH_EARLIER_TOOL names one, an executable built without the log.
//
// Settings (installed_run.sh sets them): OZM_BENCH_TOOL the installed executable,
// OZM_BENCH_REGISTRY a registry folder whose installation has a "log" folder,
// OZM_BENCH_REGISTRY_NO_LOG one whose data folder has none, OZM_BENCH_REGISTRY_EMPTY one without
// any installation.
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

namespace {

std::string setting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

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

class dump_folder {
  public:
    dump_folder() {
        char pattern[] = "/tmp/ozm_installed_bench_XXXXXX";
        if (mkdtemp(pattern) != nullptr) {
            folder_ = pattern;
        }
    }
    ~dump_folder() {
        if (!folder_.empty()) {
            std::filesystem::remove_all(folder_);
        }
    }
    const std::string& path() const { return folder_; }

  private:
    std::string folder_;
};

const dump_folder& folder() {
    static const dump_folder instance;
    return instance;
}

// One run, standard output and error to /dev/null; its exit code.
int run(std::vector<std::string> arguments) {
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

void run_dumps(benchmark::State& state, const std::string& tool, const std::string& registry) {
    if (tool.empty() || folder().path().empty()) {
        state.SkipWithError("set OZM_BENCH_TOOL and the registry folders (installed_run.sh)");
        return;
    }
    setenv("OZM_REGISTRY_ROOT", registry.c_str(), 1);
    // The tool writes its flood-control marker in the current folder: keep it in the dump folder.
    if (chdir(folder().path().c_str()) != 0) {
        state.SkipWithError("cannot enter the dump folder");
        return;
    }
    const std::string pid = std::to_string(target().pid());
    const std::string dump = folder().path() + "/bench.dmp";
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

void BM_InstalledRunWithLogFile(benchmark::State& state) {
    run_dumps(state, setting("OZM_BENCH_TOOL"), setting("OZM_BENCH_REGISTRY"));
}
BENCHMARK(BM_InstalledRunWithLogFile)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_InstalledRunWithoutLogFolder(benchmark::State& state) {
    run_dumps(state, setting("OZM_BENCH_TOOL"), setting("OZM_BENCH_REGISTRY_NO_LOG"));
}
BENCHMARK(BM_InstalledRunWithoutLogFolder)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_InstalledRunNothingRegistered(benchmark::State& state) {
    run_dumps(state, setting("OZM_BENCH_TOOL"), setting("OZM_BENCH_REGISTRY_EMPTY"));
}
BENCHMARK(BM_InstalledRunNothingRegistered)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_EarlierToolWithoutLog(benchmark::State& state) {
    const std::string earlier = setting("OZM_BENCH_EARLIER_TOOL");
    if (earlier.empty()) {
        state.SkipWithError("OZM_BENCH_EARLIER_TOOL is not set");
        return;
    }
    run_dumps(state, earlier, setting("OZM_BENCH_REGISTRY_EMPTY"));
}
BENCHMARK(BM_EarlierToolWithoutLog)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
