// The floor for a logger that hands every line to the operating system at once: one write() per
// line on a file opened with O_APPEND, the line already made.
#include "bench/log/bench_support.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace ozm::log::bench {
namespace {

int floor_file = -1;

void WritePerLineFloor(benchmark::State& state) {
    if (state.thread_index() == 0) {
        floor_file = ::open(scratch_file("floor.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    }
    const std::string line = std::string(line_length - 2, 'x') + "\r\n";
    for (auto _ : state) {
        benchmark::DoNotOptimize(::write(floor_file, line.data(), line.size()));
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        ::close(floor_file);
    }
}
BENCHMARK(WritePerLineFloor)->Apply([](auto* b) { with_statistics(b)->Threads(1)->Threads(4); });

}  // namespace
}  // namespace ozm::log::bench
