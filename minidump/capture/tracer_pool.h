// A few threads that each act as the tracer of a share of the target's threads. The kernel
// accepts ptrace requests for a tracee only from the thread that seized it, so a large process
// is frozen, read and released by several tracers at once, each working on its own share,
// instead of one thread issuing every request in turn. With one share the work runs on the
// calling thread and no thread is started.
//
//   tracer_pool pool(4);
//   pool.run([&](std::size_t share) { /* ptrace requests for share `share` */ });
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ozm::minidump {

class tracer_pool {
public:
    explicit tracer_pool(std::size_t shares);
    tracer_pool(const tracer_pool&) = delete;
    tracer_pool& operator=(const tracer_pool&) = delete;
    ~tracer_pool();

    std::size_t shares() const { return shares_; }
    // Runs work(i) on the tracer of share i, for every share at once, and returns when all are
    // done. Share 0 always runs on the calling thread.
    void run(const std::function<void(std::size_t)>& work);

private:
    void loop(std::size_t share);

    std::size_t shares_;
    std::vector<std::thread> threads_;
    std::mutex lock_;
    std::condition_variable wake_, finished_;
    const std::function<void(std::size_t)>* work_ = nullptr;
    std::size_t round_ = 0;
    std::size_t pending_ = 0;
    bool stop_ = false;
};

}  // namespace ozm::minidump
