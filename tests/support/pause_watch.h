// How long a process was stopped, seen from inside it: run(), on a thread of its own, reads the
// monotonic clock without pause and keeps the longest gap between two consecutive readings.
// Several threads may run the same watch; they share the longest gap.
//
//   pause_watch watch;
//   std::thread([&] { watch.run(); }).detach();
//   ... the process is stopped and let go ...
//   std::printf("gap %llu\n", static_cast<unsigned long long>(watch.take()));
//   watch.start_over();
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

class pause_watch {
  public:
    // Measures until the process ends.
    [[noreturn]] void run() {
        int seen = generation_.load();
        std::uint64_t last = now_ns();
        for (;;) {
            const std::uint64_t t = now_ns();
            const int g = generation_.load(std::memory_order_relaxed);
            // The gap across a start_over() belongs to no measure.
            if (g != seen) {
                seen = g;
            } else if (t - last > longest_.load(std::memory_order_relaxed)) {
                longest_.store(t - last, std::memory_order_relaxed);
            }
            last = t;
        }
    }

    // The longest gap in nanoseconds since the last clear() or take().
    std::uint64_t longest() const { return longest_.load(); }
    // The longest gap, leaving 0 in its place.
    std::uint64_t take() { return longest_.exchange(0); }
    void clear() { longest_.store(0); }
    // Tells the running threads that the gap they are in when they next read the clock is not
    // to be counted.
    void start_over() { generation_.fetch_add(1); }

  private:
    static std::uint64_t now_ns() {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    }

    std::atomic<std::uint64_t> longest_{0};
    std::atomic<int> generation_{0};
};
