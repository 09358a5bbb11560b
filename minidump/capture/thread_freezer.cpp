#include "minidump/capture/thread_freezer.h"

#include "minidump/capture/proc_files.h"
#include "minidump/capture/registers.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <set>
#include <string>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ozm::minidump {

namespace {

// The thread ids in /proc/PID/task, or nullopt with errno when the process is gone.
bool list_tasks(pid_t pid, std::vector<pid_t>& out, int& error) {
    const std::string path = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        error = errno;
        return false;
    }
    out.clear();
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long tid = std::strtol(entry->d_name, &end, 10);
        if (tid > 0 && *end == '\0') {
            out.push_back(static_cast<pid_t>(tid));
        }
    }
    ::closedir(dir);
    return true;
}

// Waits for a seized thread's stop. False when the thread exited meanwhile.
bool wait_for_stop(thread_freezer::thread& t) {
    for (;;) {
        int st = 0;
        const pid_t r = ::waitpid(t.tid, &st, __WALL);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0) {
            t.error = errno;
            return errno != ECHILD && errno != ESRCH;
        }
        if (WIFEXITED(st) || WIFSIGNALED(st)) {
            return false;
        }
        if (WIFSTOPPED(st)) {
            // The interrupt's own stop (or a group stop) carries PTRACE_EVENT_STOP. Any other stop
            // is a signal on its way to the thread: keep it and hand it back when detaching.
            if ((st >> 16) != PTRACE_EVENT_STOP) {
                t.pending_signal = WSTOPSIG(st);
            }
            t.stopped = true;
            return true;
        }
    }
}

// The process id of another tracer that holds a thread, or empty when none does.
std::string tracer_of(pid_t pid, pid_t tid) {
    const auto task = proc::read_file("/proc/" + std::to_string(pid) + "/task/" +
                                      std::to_string(tid) + "/status");
    std::string tracer = task ? proc::status_value(*task, "TracerPid") : "";
    return tracer == "0" || tracer == std::to_string(::getpid()) ? std::string() : tracer;
}

}  // namespace

status access_failure(pid_t pid, int error) {
    const std::string base = "/proc/" + std::to_string(pid);
    const auto status_text = proc::read_file(base + "/status");
    if (!status_text) {
        return status(failure::process_gone, ESRCH,
                      "process " + std::to_string(pid) + " no longer exists");
    }
    const std::string tracer = proc::status_value(*status_text, "TracerPid");
    if (!tracer.empty() && tracer != "0") {
        return status(failure::already_traced, error,
                      "process " + std::to_string(pid) + " is already traced by process " + tracer);
    }
    std::string why = "process " + std::to_string(pid) + " may not be traced";
    const auto scope = proc::read_file("/proc/sys/kernel/yama/ptrace_scope");
    if (scope && !scope->empty() && (*scope)[0] != '0') {
        why += " (ptrace_scope is " + scope->substr(0, 1) + ")";
    }
    return status(failure::access_denied, error, why);
}

status thread_freezer::freeze(pid_t pid) {
    std::set<pid_t> known;
    std::vector<pid_t> tasks;
    int error = 0;
    bool first = true;
    for (;;) {
        if (!list_tasks(pid, tasks, error)) {
            if (first) {
                return status(failure::process_gone, error,
                              "process " + std::to_string(pid) + " does not exist");
            }
            break;  // it exited under us; what was stopped is reported below
        }
        if (first) {
            const std::size_t tracers = std::clamp<std::size_t>(
                (tasks.size() + threads_per_tracer - 1) / threads_per_tracer, 1, max_tracers);
            pool_ = std::make_unique<tracer_pool>(tracers);
        }
        first = false;
        const std::size_t begin = threads_.size();
        for (pid_t tid : tasks) {
            if (known.insert(tid).second) {
                thread t;
                t.tid = tid;
                t.share = threads_.size() % pool_->shares();
                threads_.push_back(t);
            }
        }
        if (begin == threads_.size()) {
            break;
        }
        // Each tracer seizes and interrupts all of its new threads first, then waits for them.
        pool_->run([&](std::size_t share) {
            for (std::size_t i = begin; i < threads_.size(); ++i) {
                thread& t = threads_[i];
                if (t.share != share) {
                    continue;
                }
                if (::ptrace(PTRACE_SEIZE, t.tid, nullptr, nullptr) != 0) {
                    t.error = errno;
                    if (errno == ESRCH) {
                        t.tid = 0;  // exited between the listing and the seize
                    }
                    continue;
                }
                if (::ptrace(PTRACE_INTERRUPT, t.tid, nullptr, nullptr) != 0) {
                    t.error = errno;
                    if (errno == ESRCH) {
                        t.tid = 0;  // gone right after the seize
                    }
                }
            }
            for (std::size_t i = begin; i < threads_.size(); ++i) {
                thread& t = threads_[i];
                if (t.share != share || t.tid == 0 || t.error != 0) {
                    continue;  // never asked to stop, nothing to wait for
                }
                if (!wait_for_stop(t)) {
                    t.tid = 0;  // exited during the freeze: no longer part of the process
                }
            }
        });
        std::erase_if(threads_, [](const thread& t) { return t.tid == 0; });
    }
    if (threads_.empty()) {
        return status(failure::process_gone, ESRCH,
                      "process " + std::to_string(pid) + " has no threads left");
    }
    // A debugger that holds the main thread holds the process: it is off limits. Any other thread
    // that could not be stopped (held by a debugger too, or an exited main thread) stays in the
    // list with its error, and the dump goes on without its registers.
    const bool any_stopped = live_thread() != 0;
    for (const thread& t : threads_) {
        if (t.error == 0 || (t.tid != pid && any_stopped)) {
            continue;
        }
        if (const std::string tracer = tracer_of(pid, t.tid); !tracer.empty()) {
            thaw();
            threads_.clear();
            return status(failure::already_traced, t.error,
                          "thread " + std::to_string(t.tid) + " of process " + std::to_string(pid) +
                              " is already traced by process " + tracer);
        }
    }
    if (!any_stopped) {
        const int why = threads_.front().error;
        threads_.clear();
        return access_failure(pid, why);
    }
    // The main thread first, as readers expect.
    std::stable_partition(threads_.begin(), threads_.end(),
                          [pid](const thread& t) { return t.tid == pid; });
    return {};
}

void thread_freezer::thaw() {
    if (pool_ == nullptr) {
        return;
    }
    pool_->run([&](std::size_t share) {
        for (thread& t : threads_) {
            if (t.share == share && t.stopped) {
                ::ptrace(PTRACE_DETACH, t.tid, nullptr,
                         reinterpret_cast<void*>(static_cast<long>(t.pending_signal)));
                t.stopped = false;
            }
        }
    });
}

std::vector<std::pair<int, cpu_context>> thread_freezer::read_all_registers() {
    std::vector<std::pair<int, cpu_context>> out(threads_.size());
    if (pool_ == nullptr) {
        return out;
    }
    pool_->run([&](std::size_t share) {
        for (std::size_t i = 0; i < threads_.size(); ++i) {
            if (threads_[i].share == share) {
                out[i].first = threads_[i].stopped ? read_registers(threads_[i].tid, out[i].second)
                                                   : threads_[i].error;
            }
        }
    });
    return out;
}

pid_t thread_freezer::live_thread() const {
    for (const thread& t : threads_) {
        if (t.stopped) {
            return t.tid;
        }
    }
    return 0;
}

}  // namespace ozm::minidump
