// The whole tool run, start to exit, for a normal dump of a small process, beside the minidump
// writer's own share of it (the same dump written in process) and the bare start-up of the tool.
#include <windows.h>
#include <dbghelp.h>

#include "tool_runs.h"

#include <string>

namespace {

using ozm::bench::folder;
using ozm::bench::run;
using ozm::bench::target;

void BM_ToolRunNormalDump(benchmark::State& state) {
    ozm::bench::run_dumps(state, OZM_TOOL_PATH);
}
BENCHMARK(BM_ToolRunNormalDump)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_WriterOnlyNormalDump(benchmark::State& state) {
    const auto pid = static_cast<DWORD>(target().pid());
    const std::string path = folder().file();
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
