// spdlog at the guarantee our logger gives (every line handed to the operating system when it is
// logged): its file sink flushing after every line, and its asynchronous logger (one worker, the
// default queue of 8192 messages, blocking when full) with a file sink flushing after every line.
// Its pattern is widened so that its lines are as long as ours.
#include "bench/log/bench_support.h"

#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <memory>

namespace ozm::log::bench {
namespace {

// "[YYYY-mm-dd HH:MM:SS.eee] [info   ] [bench      ] [ pid: tid] " as in our header.
constexpr const char* pattern = "[%Y-%m-%d %H:%M:%S.%e] [%-7l] [%-11n] [%5P:%5t] %v";

std::shared_ptr<spdlog::logger> sync_file;

void SpdlogSyncFileFlushEveryLine(benchmark::State& state) {
    if (state.thread_index() == 0) {
        sync_file = std::make_shared<spdlog::logger>(
            "bench", std::make_shared<spdlog::sinks::basic_file_sink_mt>(
                         scratch_file("spdlog_sync.log").string(), true));
        sync_file->set_pattern(pattern, spdlog::pattern_time_type::utc);
        sync_file->flush_on(spdlog::level::info);
    }
    int n = 0;
    for (auto _ : state) {
        sync_file->info(message_format_fmt, ++n % 100000);
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        sync_file.reset();
    }
}
BENCHMARK(SpdlogSyncFileFlushEveryLine)->Apply([](auto* b) {
    with_statistics(b)->Threads(1)->Threads(4);
});

std::shared_ptr<spdlog::details::thread_pool> pool;
std::shared_ptr<spdlog::async_logger> async_file;

void SpdlogAsyncFileFlushEveryLine(benchmark::State& state) {
    if (state.thread_index() == 0) {
        pool = std::make_shared<spdlog::details::thread_pool>(8192, 1);
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(
            scratch_file("spdlog_async.log").string(), true);
        async_file = std::make_shared<spdlog::async_logger>("bench", sink, pool,
                                                            spdlog::async_overflow_policy::block);
        async_file->set_pattern(pattern, spdlog::pattern_time_type::utc);
        async_file->flush_on(spdlog::level::info);
    }
    int n = 0;
    for (auto _ : state) {
        async_file->info(message_format_fmt, ++n % 100000);
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        async_file.reset();
        pool.reset();  // joins the worker after it wrote what was queued
    }
}
BENCHMARK(SpdlogAsyncFileFlushEveryLine)->Apply([](auto* b) {
    with_statistics(b)->Threads(1)->Threads(4);
});

}  // namespace
}  // namespace ozm::log::bench
