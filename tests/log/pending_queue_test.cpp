// The pending queue: FIFO order and the capacity bound on one thread, ownership of what is left at
// destruction, and correctness under concurrency (every record out exactly once, each producer's
// records in order) with many producers and consumers, and with nodes recycled as fast as possible.
#include "log/pending_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace ozm::log {
namespace {

std::unique_ptr<LogRecord> numbered(std::uint32_t n) {
    auto record = std::make_unique<LogRecord>();
    record->thread_id = n;
    return record;
}

TEST(PendingQueue, KeepsOrderAndRefusesThe1025thRecord) {
    PendingQueue queue;
    std::unique_ptr<LogRecord> out;
    EXPECT_TRUE(queue.empty());
    EXPECT_FALSE(queue.pop(out));

    for (std::uint32_t i = 0; i < PendingQueue::capacity; ++i) {
        auto record = numbered(i);
        ASSERT_TRUE(queue.push(record)) << i;
        EXPECT_EQ(record, nullptr);
    }
    auto extra = numbered(9999);
    EXPECT_FALSE(queue.push(extra));
    ASSERT_NE(extra, nullptr) << "a refused record stays with the caller";
    EXPECT_EQ(extra->thread_id, 9999u);

    for (std::uint32_t i = 0; i < PendingQueue::capacity; ++i) {
        ASSERT_TRUE(queue.pop(out));
        EXPECT_EQ(out->thread_id, i);
    }
    EXPECT_TRUE(queue.empty());
    EXPECT_FALSE(queue.pop(out));
    EXPECT_EQ(out->thread_id, PendingQueue::capacity - 1) << "a failed pop leaves its argument";
}

// Far more operations than the 16-bit modification counts can number, with the queue cycling
// between empty and full so that every node goes round the free list many times.
TEST(PendingQueue, StaysCorrectWhenModificationCountsWrap) {
    PendingQueue queue;
    std::uint32_t pushed = 0;
    std::uint32_t popped = 0;
    std::unique_ptr<LogRecord> out;
    for (int round = 0; round < 400; ++round) {
        const std::uint32_t fill = 1 + static_cast<std::uint32_t>(round * 37) % 1024;
        for (std::uint32_t i = 0; i < fill; ++i) {
            auto record = numbered(pushed);
            ASSERT_TRUE(queue.push(record));
            ++pushed;
        }
        while (queue.pop(out)) {
            ASSERT_EQ(out->thread_id, popped);
            ++popped;
        }
    }
    EXPECT_EQ(pushed, popped);
    EXPECT_GT(pushed, 2u * 65536u);
}

// Records left in the queue belong to it: the leak checker of the sanitizer build proves they are
// deleted with the queue.
TEST(PendingQueue, DeletesRecordsLeftAtDestruction) {
    auto queue = std::make_unique<PendingQueue>();
    for (std::uint32_t i = 0; i < 10; ++i) {
        auto record = numbered(i);
        record->message.assign(1000, 'x');
        ASSERT_TRUE(queue->push(record));
    }
    queue.reset();
}

// Stress: producers push (producer, sequence) pairs, consumers pop and keep what they saw. Each
// pair must come out exactly once, and one consumer must see one producer's pairs in increasing
// order (FIFO). The pairs are preallocated, so the queue only moves pointers.
struct stress_case {
    const char* name;
    int producers;
    int consumers;
    std::uint32_t per_producer;
};

class PendingQueueStress : public ::testing::TestWithParam<stress_case> {};

TEST_P(PendingQueueStress, EveryRecordOnceAndInOrderPerProducer) {
    const stress_case c = GetParam();
    PendingQueue queue;
    std::vector<std::vector<LogRecord>> records(c.producers);
    for (int p = 0; p < c.producers; ++p) {
        records[p].resize(c.per_producer);
        for (std::uint32_t s = 0; s < c.per_producer; ++s) {
            records[p][s].process_id = static_cast<std::uint32_t>(p);
            records[p][s].thread_id = s;
        }
    }

    std::atomic<int> producers_left{c.producers};
    std::atomic<bool> go{false};
    std::vector<std::vector<LogRecord*>> seen(c.consumers);
    std::vector<std::thread> threads;
    for (int p = 0; p < c.producers; ++p) {
        threads.emplace_back([&, p] {
            while (!go.load()) {
            }
            for (auto& record : records[p]) {
                while (!queue.push_raw(&record)) {
                    std::this_thread::yield();
                }
            }
            producers_left.fetch_sub(1);
        });
    }
    for (int k = 0; k < c.consumers; ++k) {
        threads.emplace_back([&, k] {
            while (!go.load()) {
            }
            LogRecord* record = nullptr;
            for (;;) {
                if (queue.pop_raw(record)) {
                    seen[k].push_back(record);
                } else if (producers_left.load() == 0) {
                    if (!queue.pop_raw(record)) {
                        break;
                    }
                    seen[k].push_back(record);
                }
            }
        });
    }
    go.store(true);
    for (auto& t : threads) {
        t.join();
    }

    std::vector<std::vector<int>> count(c.producers, std::vector<int>(c.per_producer, 0));
    for (const auto& list : seen) {
        std::vector<std::int64_t> last(c.producers, -1);
        for (const LogRecord* r : list) {
            ASSERT_LT(r->process_id, static_cast<std::uint32_t>(c.producers));
            ASSERT_GT(static_cast<std::int64_t>(r->thread_id), last[r->process_id])
                << "producer " << r->process_id << " out of order";
            last[r->process_id] = r->thread_id;
            ++count[r->process_id][r->thread_id];
        }
    }
    for (int p = 0; p < c.producers; ++p) {
        for (std::uint32_t s = 0; s < c.per_producer; ++s) {
            ASSERT_EQ(count[p][s], 1) << "producer " << p << " record " << s;
        }
    }
    EXPECT_TRUE(queue.empty());
}

INSTANTIATE_TEST_SUITE_P(Shapes, PendingQueueStress,
                         ::testing::Values(stress_case{"one_to_one", 1, 1, 200000},
                                           stress_case{"four_to_one", 4, 1, 50000},
                                           stress_case{"one_to_four", 1, 4, 200000},
                                           stress_case{"four_to_four", 4, 4, 50000},
                                           stress_case{"eight_to_eight", 8, 8, 20000}),
                         [](const auto& info) { return std::string(info.param.name); });

// ABA: every thread pushes one record and immediately pops one, so the queue holds only a few
// nodes and the same handful of nodes is freed and reused continuously while other threads still
// hold words read before the reuse. A compare-and-swap that succeeded on a recycled node would
// lose or duplicate records, or break the list so that pops fail on a non-empty queue.
TEST(PendingQueue, SurvivesAggressiveNodeRecycling) {
    constexpr int threads_count = 8;
    constexpr std::uint32_t per_thread = 100000;
    PendingQueue queue;
    std::vector<std::vector<LogRecord>> records(threads_count);
    for (int t = 0; t < threads_count; ++t) {
        records[t].resize(per_thread);
        for (std::uint32_t s = 0; s < per_thread; ++s) {
            records[t][s].process_id = static_cast<std::uint32_t>(t);
            records[t][s].thread_id = s;
        }
    }
    std::vector<std::vector<LogRecord*>> seen(threads_count);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < threads_count; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) {
            }
            seen[t].reserve(per_thread);
            LogRecord* out = nullptr;
            for (auto& record : records[t]) {
                ASSERT_TRUE(queue.push_raw(&record));
                // Every thread takes one record out per record it put in, so a pop that follows
                // our own push always has at least one record to find.
                ASSERT_TRUE(queue.pop_raw(out)) << "a pop found no record although one was queued";
                seen[t].push_back(out);
            }
        });
    }
    go.store(true);
    for (auto& t : threads) {
        t.join();
    }

    std::vector<std::vector<int>> count(threads_count, std::vector<int>(per_thread, 0));
    std::size_t total = 0;
    for (const auto& list : seen) {
        total += list.size();
        for (const LogRecord* r : list) {
            ++count[r->process_id][r->thread_id];
        }
    }
    EXPECT_EQ(total, threads_count * std::size_t{per_thread});
    for (int t = 0; t < threads_count; ++t) {
        for (std::uint32_t s = 0; s < per_thread; ++s) {
            ASSERT_EQ(count[t][s], 1) << "thread " << t << " record " << s;
        }
    }
    EXPECT_TRUE(queue.empty());
}

}  // namespace
}  // namespace ozm::log
