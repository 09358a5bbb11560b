// PendingQueue: the bounded, lock-free, multi-producer multi-consumer FIFO in which a logger keeps
// records that wait for their file or for the asynchronous worker. It holds at most 1024 records;
// `push` answers false when it is full, `pop` answers false when it is empty, and neither ever
// blocks or allocates. A record in the queue is owned by the queue: records still queued when the
// queue is destroyed are deleted.
//
//   PendingQueue queue;
//   auto record = std::make_unique<LogRecord>();
//   if (!queue.push(record)) { /* full: `record` still owns its record */ }
//   std::unique_ptr<LogRecord> next;
//   while (queue.pop(next)) write(*next);
//
// It is a linked queue with a dummy node over a fixed pool of 1025 nodes allocated with the queue.
// Nodes are named by 16-bit indices; head, tail, the free list and every node's link are 32-bit
// words holding an index in the low half and a modification count in the high half, changed only
// by compare-and-swap. Every change of a word bumps its count, so a compare-and-swap that read a
// word before its node was freed and reused fails instead of linking a recycled node (ABA). Head,
// tail, the free list and each node sit on cache lines of their own.
#pragma once

#include "log/log_record.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace ozm::log {

class PendingQueue {
  public:
    static constexpr std::uint16_t capacity = 1024;           // records it can hold
    static constexpr std::uint16_t pool_size = capacity + 1;  // nodes, the dummy included
    static constexpr std::uint16_t no_node = pool_size;       // index meaning "no node"
    static constexpr std::size_t cache_line = 64;

    PendingQueue();
    ~PendingQueue();
    PendingQueue(const PendingQueue&) = delete;
    PendingQueue& operator=(const PendingQueue&) = delete;

    // Appends `record` and takes it over (it is left empty). Answers false, leaving `record` and
    // the queue unchanged, when the queue already holds `capacity` records. A null record is
    // accepted and comes out of `pop` as null.
    bool push(std::unique_ptr<LogRecord>& record) noexcept;

    // Takes the oldest record out into `record`. Answers false, leaving `record` untouched, when
    // the queue is empty.
    bool pop(std::unique_ptr<LogRecord>& record) noexcept;

    // True when no record is queued at the moment of the call (the head node has no successor).
    bool empty() const noexcept;

    // Raw forms of push and pop for callers that manage ownership themselves (benchmarks).
    bool push_raw(LogRecord* record) noexcept;
    bool pop_raw(LogRecord*& record) noexcept;

  private:
    // A link word: index in the low 16 bits, modification count in the high 16 bits.
    using word = std::uint32_t;
    static constexpr word make_word(std::uint32_t index, std::uint32_t count) noexcept {
        return (index & 0xffffu) | ((count & 0xffffu) << 16);
    }
    static constexpr std::uint16_t index_of(word w) noexcept {
        return static_cast<std::uint16_t>(w & 0xffffu);
    }
    static constexpr std::uint16_t count_of(word w) noexcept {
        return static_cast<std::uint16_t>(w >> 16);
    }
    // The same index as `w` names, a new count: what every successful change stores.
    static constexpr word bumped(word w, std::uint16_t index) noexcept {
        return make_word(index, count_of(w) + 1u);
    }

    struct alignas(cache_line) node {
        std::atomic<word> next;         // queue successor, or free-list successor
        std::atomic<LogRecord*> value;  // atomic: a lagging pop may read a recycled node
    };
    struct alignas(cache_line) line_word {
        std::atomic<word> value;
    };

    std::uint16_t allocate() noexcept;  // a node off the free list, or no_node
    void release(std::uint16_t index) noexcept;

    line_word head_;
    line_word tail_;
    line_word free_;
    node nodes_[pool_size];

    static_assert(sizeof(node) == cache_line && alignof(node) == cache_line);
    static_assert(sizeof(line_word) == cache_line && alignof(line_word) == cache_line);
};

static_assert(sizeof(std::atomic<std::uint32_t>) == 4, "link words are 32 bits");
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "link words must be lock-free");

}  // namespace ozm::log
