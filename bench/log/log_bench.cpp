// Our logger against the floor of one write() per line and against other loggers at the same
// guarantee (every line reaches the operating system when it is logged): synchronous file
// logging from one and four threads, asynchronous mode with four producers, a message that no
// output takes, and the pending queue against boost::lockfree::queue of the same capacity.
#include "bench/log/bench_support.h"
#include "log/file_output.h"
#include "log/logger.h"
#include "log/pending_queue.h"

#include <benchmark/benchmark.h>
#include <boost/lockfree/queue.hpp>

#include <atomic>
#include <fstream>
#include <memory>

namespace ozm::log::bench {
namespace {

const Facility facility("bench");

std::shared_ptr<Logger> file_logger(const char* name) {
    auto logger = std::make_shared<Logger>();
    logger->SetDebuggerLevel(level::off);
    logger->OpenFile(scratch_file(name).wstring().c_str(), std::int64_t{1} << 40, level::info);
    return logger;
}

std::shared_ptr<Logger> sync_logger;

void OursSyncFile(benchmark::State& state) {
    if (state.thread_index() == 0) {
        sync_logger = file_logger("ours_sync.log");
    }
    int n = 0;
    for (auto _ : state) {
        sync_logger->Log(level::info, facility, message_format, ++n % 100000);
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        sync_logger.reset();
    }
}
BENCHMARK(OursSyncFile)->Apply([](auto* b) { with_statistics(b)->Threads(1)->Threads(4); });

std::shared_ptr<Logger> async_logger;

// Logging threads only make the record and queue it; the worker writes. The queue holds 1024
// records and drops the oldest when producers outrun the worker: "written" counts what reached
// the file.
void OursAsyncFile(benchmark::State& state) {
    if (state.thread_index() == 0) {
        async_logger = file_logger("ours_async.log");
        async_logger->StartAsyncWriting();
    }
    int n = 0;
    for (auto _ : state) {
        async_logger->Log(level::info, facility, message_format, ++n % 100000);
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        async_logger.reset();  // the worker writes what is queued before it ends
        const double logged = static_cast<double>(state.iterations()) * state.threads();
        state.counters["written"] =
            static_cast<double>(count_lines(scratch_file_path("ours_async.log"))) / logged;
    }
}
BENCHMARK(OursAsyncFile)->Apply([](auto* b) { with_statistics(b)->Threads(1)->Threads(4); });

// A message below every threshold: a few comparisons and nothing else.
void OursRejected(benchmark::State& state) {
    static auto logger = std::make_shared<Logger>();
    for (auto _ : state) {
        logger->Log(level::debug, facility, message_format, 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(OursRejected)->Apply([](auto* b) { with_statistics(b)->Threads(1)->Threads(4); });

// Push/pop pairs on a queue of capacity 1024, each thread pushing one pointer and popping one.
std::unique_ptr<PendingQueue> pending;

void OursPendingQueue(benchmark::State& state) {
    if (state.thread_index() == 0) {
        pending = std::make_unique<PendingQueue>();
    }
    LogRecord record;
    LogRecord* out = nullptr;
    for (auto _ : state) {
        while (!pending->push_raw(&record)) {
        }
        while (!pending->pop_raw(out)) {
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        pending.reset();
    }
}
BENCHMARK(OursPendingQueue)->Apply([](auto* b) {
    with_statistics(b)->Threads(1)->Threads(2)->Threads(4);
});

using boost_queue_type = boost::lockfree::queue<LogRecord*, boost::lockfree::capacity<1024>>;
std::unique_ptr<boost_queue_type> boost_queue;

void BoostLockfreeQueue(benchmark::State& state) {
    if (state.thread_index() == 0) {
        boost_queue = std::make_unique<boost_queue_type>();
    }
    LogRecord record;
    LogRecord* out = nullptr;
    for (auto _ : state) {
        while (!boost_queue->bounded_push(&record)) {
        }
        while (!boost_queue->pop(out)) {
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        boost_queue.reset();
    }
}
BENCHMARK(BoostLockfreeQueue)->Apply([](auto* b) {
    with_statistics(b)->Threads(1)->Threads(2)->Threads(4);
});

}  // namespace
}  // namespace ozm::log::bench

namespace ozm::log::bench {
namespace {

// What one synchronous record costs besides its write: the calls the design makes per record.
void PerRecordThreadId(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetCurrentThreadId());
    }
}
BENCHMARK(PerRecordThreadId)->Apply([](auto* b) { with_statistics(b); });

void PerRecordProcessId(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetCurrentProcessId());
    }
}
BENCHMARK(PerRecordProcessId)->Apply([](auto* b) { with_statistics(b); });

void PerRecordSizeQuery(benchmark::State& state) {
    auto logger = file_logger("size_query.log");
    HANDLE file = CreateFileW(scratch_file_path("size_query.log").wstring().c_str(), FILE_READ_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER size;
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetFileSizeEx(file, &size));
    }
    CloseHandle(file);
}
BENCHMARK(PerRecordSizeQuery)->Apply([](auto* b) { with_statistics(b); });

void PerRecordMakeAndFormat(benchmark::State& state) {
    int n = 0;
    for (auto _ : state) {
        auto record = make_record(level::info, facility, message_format, ++n % 100000);
        benchmark::DoNotOptimize(detail::file_text(*record));
    }
}
BENCHMARK(PerRecordMakeAndFormat)->Apply([](auto* b) { with_statistics(b); });

}  // namespace
}  // namespace ozm::log::bench
