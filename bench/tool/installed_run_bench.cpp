// The whole run of the installed tool, start to exit, for a normal dump of a small process: with
// its log written to the registered installation's data folder, beside the same run whose log
// set-up finds no log folder (standard error only), a run with nothing registered, and, when
// OZM_BENCH_EARLIER_TOOL names one, an executable built without the log.
//
// Settings (installed_run.sh sets them): OZM_BENCH_TOOL the installed executable,
// OZM_BENCH_REGISTRY a registry folder whose installation has a "log" folder,
// OZM_BENCH_REGISTRY_NO_LOG one whose data folder has none, OZM_BENCH_REGISTRY_EMPTY one without
// any installation.
#include "tool_runs.h"

#include <cstdlib>
#include <string>

namespace {

std::string setting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void run_installed(benchmark::State& state, const std::string& tool, const std::string& registry) {
    if (tool.empty()) {
        state.SkipWithError("set OZM_BENCH_TOOL and the registry folders (installed_run.sh)");
        return;
    }
    setenv("OZM_REGISTRY_ROOT", registry.c_str(), 1);
    ozm::bench::run_dumps(state, tool);
}

void BM_InstalledRunWithLogFile(benchmark::State& state) {
    run_installed(state, setting("OZM_BENCH_TOOL"), setting("OZM_BENCH_REGISTRY"));
}
BENCHMARK(BM_InstalledRunWithLogFile)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_InstalledRunWithoutLogFolder(benchmark::State& state) {
    run_installed(state, setting("OZM_BENCH_TOOL"), setting("OZM_BENCH_REGISTRY_NO_LOG"));
}
BENCHMARK(BM_InstalledRunWithoutLogFolder)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_InstalledRunNothingRegistered(benchmark::State& state) {
    run_installed(state, setting("OZM_BENCH_TOOL"), setting("OZM_BENCH_REGISTRY_EMPTY"));
}
BENCHMARK(BM_InstalledRunNothingRegistered)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_EarlierToolWithoutLog(benchmark::State& state) {
    const std::string earlier = setting("OZM_BENCH_EARLIER_TOOL");
    if (earlier.empty()) {
        state.SkipWithError("OZM_BENCH_EARLIER_TOOL is not set");
        return;
    }
    run_installed(state, earlier, setting("OZM_BENCH_REGISTRY_EMPTY"));
}
BENCHMARK(BM_EarlierToolWithoutLog)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
