// Another tracer for a test: a helper process that seizes one thread of a child (without
// stopping it) and keeps it until the holder goes, as a debugger attached to that thread would.
//
//   thread_holder debugger(tid);
//   ASSERT_TRUE(debugger.holds());
#pragma once

#include <csignal>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ozm::minidump::test {

class thread_holder {
  public:
    explicit thread_holder(pid_t tid) {
        int ready[2];
        if (::pipe(ready) != 0) {
            return;
        }
        helper_ = ::fork();
        if (helper_ == 0) {
            const long r = ::ptrace(PTRACE_SEIZE, tid, nullptr, nullptr);
            (void)!::write(ready[1], r == 0 ? "y" : "n", 1);
            for (;;) {
                ::pause();
            }
        }
        char answer = 0;
        holds_ = helper_ > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
        ::close(ready[1]);
    }
    thread_holder(const thread_holder&) = delete;
    thread_holder& operator=(const thread_holder&) = delete;
    // The kernel detaches the helper's tracee when it dies; the thread runs on.
    ~thread_holder() {
        if (helper_ > 0) {
            ::kill(helper_, SIGKILL);
            ::waitpid(helper_, nullptr, 0);
        }
    }

    bool holds() const { return holds_; }
    pid_t pid() const { return helper_; }

  private:
    pid_t helper_ = -1;
    bool holds_ = false;
};

}  // namespace ozm::minidump::test
