#include "log/pending_queue.h"

namespace ozm::log {

// Orderings: a node's value is written before the link that publishes it (release) and read after
// the link that was followed to reach it (acquire); the free list hands nodes over with the same
// pairing, so whoever allocates a node sees every access of its previous owner as finished.

PendingQueue::PendingQueue() {
    // Node 0 is the dummy; nodes 1 to 1024 form the free list in index order.
    for (std::uint16_t i = 0; i < pool_size; ++i) {
        const std::uint16_t successor = (i == 0 || i + 1 == pool_size) ? no_node : i + 1;
        nodes_[i].next.store(make_word(successor, 0), std::memory_order_relaxed);
        nodes_[i].value.store(nullptr, std::memory_order_relaxed);
    }
    head_.value.store(make_word(0, 0), std::memory_order_relaxed);
    tail_.value.store(make_word(0, 0), std::memory_order_relaxed);
    free_.value.store(make_word(1, 0), std::memory_order_release);
}

PendingQueue::~PendingQueue() {
    std::unique_ptr<LogRecord> record;
    while (pop(record)) {
        record.reset();
    }
}

std::uint16_t PendingQueue::allocate() noexcept {
    word top = free_.value.load(std::memory_order_acquire);
    for (;;) {
        const std::uint16_t index = index_of(top);
        if (index == no_node) {
            return no_node;
        }
        // The successor may be stale when another thread takes the node meanwhile; the count in
        // the free-list word makes the exchange below fail in that case.
        const word successor = nodes_[index].next.load(std::memory_order_acquire);
        if (free_.value.compare_exchange_weak(top, bumped(top, index_of(successor)),
                                              std::memory_order_acq_rel,
                                              std::memory_order_acquire)) {
            return index;
        }
    }
}

void PendingQueue::release(std::uint16_t index) noexcept {
    node& n = nodes_[index];
    word top = free_.value.load(std::memory_order_acquire);
    for (;;) {
        // Bumping the node's own count as well makes a lagging push, which still sees this node
        // as the tail, fail to link behind it.
        word link = n.next.load(std::memory_order_relaxed);
        n.next.store(bumped(link, index_of(top)), std::memory_order_relaxed);
        if (free_.value.compare_exchange_weak(top, bumped(top, index), std::memory_order_acq_rel,
                                              std::memory_order_acquire)) {
            return;
        }
    }
}

bool PendingQueue::push_raw(LogRecord* record) noexcept {
    const std::uint16_t index = allocate();
    if (index == no_node) {
        return false;
    }
    node& n = nodes_[index];
    n.value.store(record, std::memory_order_relaxed);
    n.next.store(bumped(n.next.load(std::memory_order_relaxed), no_node),
                 std::memory_order_relaxed);

    word tail;
    for (;;) {
        tail = tail_.value.load(std::memory_order_acquire);
        word next = nodes_[index_of(tail)].next.load(std::memory_order_acquire);
        if (tail != tail_.value.load(std::memory_order_acquire)) {
            continue;
        }
        if (index_of(next) == no_node) {
            if (nodes_[index_of(tail)].next.compare_exchange_strong(next, bumped(next, index),
                                                                    std::memory_order_acq_rel,
                                                                    std::memory_order_relaxed)) {
                break;
            }
        } else {
            // The tail lags behind a node another push linked: help it along.
            tail_.value.compare_exchange_strong(tail, bumped(tail, index_of(next)),
                                                std::memory_order_acq_rel,
                                                std::memory_order_relaxed);
        }
    }
    tail_.value.compare_exchange_strong(tail, bumped(tail, index), std::memory_order_acq_rel,
                                        std::memory_order_relaxed);
    return true;
}

bool PendingQueue::pop_raw(LogRecord*& record) noexcept {
    for (;;) {
        word head = head_.value.load(std::memory_order_acquire);
        word tail = tail_.value.load(std::memory_order_acquire);
        const word next = nodes_[index_of(head)].next.load(std::memory_order_acquire);
        if (head != head_.value.load(std::memory_order_acquire)) {
            continue;
        }
        if (index_of(head) == index_of(tail)) {
            if (index_of(next) == no_node) {
                return false;
            }
            tail_.value.compare_exchange_strong(tail, bumped(tail, index_of(next)),
                                                std::memory_order_acq_rel,
                                                std::memory_order_relaxed);
            continue;
        }
        if (index_of(next) == no_node) {
            // Only possible when `next` was read from a node that was recycled after `head` was
            // loaded; the head has moved on, so look again.
            continue;
        }
        // Read before the head moves: once it has, the node may be freed and reused by a push.
        LogRecord* value = nodes_[index_of(next)].value.load(std::memory_order_relaxed);
        if (head_.value.compare_exchange_strong(head, bumped(head, index_of(next)),
                                                std::memory_order_acq_rel,
                                                std::memory_order_relaxed)) {
            record = value;
            // The old dummy goes back to the pool; `next` is the new dummy.
            release(index_of(head));
            return true;
        }
    }
}

bool PendingQueue::push(std::unique_ptr<LogRecord>& record) noexcept {
    if (!push_raw(record.get())) {
        return false;
    }
    static_cast<void>(record.release());
    return true;
}

bool PendingQueue::pop(std::unique_ptr<LogRecord>& record) noexcept {
    LogRecord* raw = nullptr;
    if (!pop_raw(raw)) {
        return false;
    }
    record.reset(raw);
    return true;
}

bool PendingQueue::empty() const noexcept {
    for (;;) {
        const word head = head_.value.load(std::memory_order_acquire);
        const word next = nodes_[index_of(head)].next.load(std::memory_order_acquire);
        if (head == head_.value.load(std::memory_order_acquire)) {
            return index_of(next) == no_node;
        }
    }
}

}  // namespace ozm::log
