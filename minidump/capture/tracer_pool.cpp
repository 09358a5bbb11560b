/*
 * Worker threads sleep on wake_ until the round number changes, run the posted work for their own
 * share and count pending_ down, while run() does share 0 itself and then waits for zero. lock_
 * guards the work pointer, the counters and the stop flag.
 */
#include "minidump/capture/tracer_pool.h"

namespace ozm::minidump {

tracer_pool::tracer_pool(std::size_t shares) : shares_(shares == 0 ? 1 : shares) {
    for (std::size_t i = 1; i < shares_; ++i) {
        threads_.emplace_back([this, i] { loop(i); });
    }
}

tracer_pool::~tracer_pool() {
    {
        std::lock_guard guard(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) {
        t.join();
    }
}

void tracer_pool::run(const std::function<void(std::size_t)>& work) {
    {
        std::lock_guard guard(lock_);
        work_ = &work;
        pending_ = threads_.size();
        ++round_;
    }
    wake_.notify_all();
    work(0);
    std::unique_lock guard(lock_);
    finished_.wait(guard, [this] { return pending_ == 0; });
    work_ = nullptr;
}

void tracer_pool::loop(std::size_t share) {
    // Starts at 0 while the first run makes round_ 1, so a worker that reaches its wait after the
    // notification still takes that round.
    std::size_t seen = 0;
    for (;;) {
        const std::function<void(std::size_t)>* work = nullptr;
        {
            std::unique_lock guard(lock_);
            wake_.wait(guard, [&] { return stop_ || round_ != seen; });
            if (stop_) {
                return;
            }
            seen = round_;
            work = work_;
        }
        (*work)(share);
        {
            std::lock_guard guard(lock_);
            --pending_;
        }
        finished_.notify_one();
    }
}

}  // namespace ozm::minidump
