// Stops every thread of a process at once and lets them go again. Each pass seizes and
// interrupts every thread it finds in /proc/PID/task before waiting for any of them, so the
// freeze costs about one scheduling round however many threads there are; passes repeat until
// no new thread appears (a stopped thread cannot create one). Seizing sends no signal, so if
// this process dies at any moment the kernel detaches and the target simply runs on. A process
// with many threads is shared among several tracer threads (see tracer_pool), which stop, read
// and release their shares at the same time.
//
//   thread_freezer freezer;
//   if (status s = freezer.freeze(pid); !s) return s;
//   for (const auto& t : freezer.threads()) ...   // t.error != 0: could not be stopped
//   freezer.thaw();                                // also done by the destructor
#pragma once

#include "minidump/capture/tracer_pool.h"
#include "minidump/snapshot/process_snapshot.h"
#include "minidump/status.h"

#include <memory>

#include <sys/types.h>
#include <vector>

namespace ozm::minidump {

class thread_freezer {
  public:
    struct thread {
        pid_t tid = 0;
        int error = 0;           // errno when it could not be seized or stopped
        int pending_signal = 0;  // a signal that stopped it, handed back on detach
        bool stopped = false;
        std::size_t share = 0;  // the tracer that holds it
    };

    // Threads per tracer above which more tracers are used, and the most tracers.
    static constexpr std::size_t threads_per_tracer = 32;
    static constexpr std::size_t max_tracers = 4;

    thread_freezer() = default;
    thread_freezer(const thread_freezer&) = delete;
    thread_freezer& operator=(const thread_freezer&) = delete;
    ~thread_freezer() { thaw(); }

    // Stops every thread of `pid`. Fails when the process does not exist, when a debugger holds
    // its main thread, or when not a single thread could be stopped (then the reason tells access
    // denied from a debugger holding it). Other threads that could not be stopped are listed with
    // their error and left alone.
    status freeze(pid_t pid);
    // Detaches from every stopped thread; they continue exactly where they were.
    void thaw();

    const std::vector<thread>& threads() const { return threads_; }
    // Reads the registers of every stopped thread, in the order of threads(), on the tracers
    // that hold them. The int is 0 or the errno of the general registers.
    std::vector<std::pair<int, cpu_context>> read_all_registers();
    // A thread that is stopped, for reading the process's memory and /proc files; 0 if none.
    pid_t live_thread() const;

  private:
    std::vector<thread> threads_;
    std::unique_ptr<tracer_pool> pool_;
};

// Tells apart why a process may not be traced, from its status file and the system's settings.
status access_failure(pid_t pid, int error);

}  // namespace ozm::minidump
