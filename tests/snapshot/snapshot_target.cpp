// A process for the snapshot tests, run as a child with pipes on its standard input and output.
//
//   snapshot_target counters N [MiB [KIND]]
//                                     N threads count and time-stamp without pause in private
//                                     memory; optionally MiB of touched heap, and one page that
//                                     a fork cannot copy faithfully (KIND: locked, dontfork,
//                                     wipeonfork) or a seccomp filter (seccomp). Answers "ping"
//                                     with the counters now, the longest pause each thread
//                                     noticed between two rounds, and "pong".
//   snapshot_target parked N MiB       N threads parked in pause(), MiB of touched heap, and one
//                                     thread that time-stamps without pause; "ping" prints
//                                     "gap NS", the longest pause it saw since the last ping
//                                     (how long the process was stopped, seen from inside).
//   snapshot_target sleep MS | pipe | futex | epoll
//                                     the main thread blocks once in that call; it ends when the
//                                     time is up or a line arrives on standard input; the call's
//                                     outcome is printed as "result RC ERRNO ELAPSED_NS"; then
//                                     every line gets a "pong".
#include "pause_watch.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <linux/futex.h>
#include <pthread.h>
#include <string>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int max_threads = 64;

// One cache line per thread; private memory, so the clone keeps the values of its moment.
struct alignas(64) slot {
    volatile std::uint64_t counter;
    volatile std::uint64_t stamp;  // CLOCK_MONOTONIC in ns, written with the counter
    volatile std::uint64_t longest_gap;
};
slot slots[max_threads];
std::atomic<int> started{0};

std::uint64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

void count(int i) {
    slot& s = slots[i];
    std::printf("thread %ld\n", static_cast<long>(syscall(SYS_gettid)));
    std::fflush(stdout);
    started.fetch_add(1);
    std::uint64_t last = now_ns();
    for (;;) {
        const std::uint64_t t = now_ns();
        if (t - last > s.longest_gap) {
            s.longest_gap = t - last;
        }
        last = t;
        s.counter = s.counter + 1;
        s.stamp = t;
    }
}

void print_result(long rc, int error, std::uint64_t start) {
    std::printf("result %ld %d %llu\n", rc, error,
                static_cast<unsigned long long>(now_ns() - start));
    std::fflush(stdout);
}

// Makes the process one that a fork cannot copy faithfully, or one under a seccomp filter (which
// allows everything, but nobody outside can tell).
bool set_up(const std::string& kind) {
    if (kind.empty()) {
        return true;
    }
    if (kind == "seccomp") {
        sock_filter allow[] = {BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)};
        sock_fprog program{1, allow};
        return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
               prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
    }
    void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) {
        return false;
    }
    if (kind == "locked") {
        return mlock(page, 4096) == 0;
    }
    if (kind == "dontfork") {
        return madvise(page, 4096, MADV_DONTFORK) == 0;
    }
    if (kind == "wipeonfork") {
        return madvise(page, 4096, MADV_WIPEONFORK) == 0;
    }
    return false;
}

int counters(int n, long mib, const std::string& kind) {
    if (!set_up(kind)) {
        std::perror(kind.c_str());
        return 3;
    }
    static std::vector<char> heap;
    heap.assign(static_cast<std::size_t>(mib) << 20, 1);
    std::printf("slots %p %zu\n", static_cast<void*>(slots), sizeof(slot));
    for (int i = 0; i < n; ++i) {
        std::thread(count, i).detach();
    }
    while (started.load() < n) {
        usleep(1000);
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char line[256];
    while (std::fgets(line, sizeof(line), stdin) != nullptr) {
        if (std::strncmp(line, "ping", 4) == 0) {
            std::string counters = "counters", gaps = "gaps";
            for (int i = 0; i < n; ++i) {
                counters += " " + std::to_string(slots[i].counter);
                gaps += " " + std::to_string(slots[i].longest_gap);
            }
            std::printf("%s\n%s\npong\n", counters.c_str(), gaps.c_str());
        }
        std::fflush(stdout);
    }
    return 0;
}

int parked(int n, long mib) {
    static std::vector<char> heap;
    heap.assign(static_cast<std::size_t>(mib) << 20, 1);
    static pause_watch watch;
    for (int i = 0; i < n; ++i) {
        std::thread([] {
            for (;;) {
                pause();
            }
        }).detach();
    }
    std::thread([] { watch.run(); }).detach();
    std::printf("ready\n");
    std::fflush(stdout);
    char line[256];
    while (std::fgets(line, sizeof(line), stdin) != nullptr) {
        std::printf("gap %llu\npong\n", static_cast<unsigned long long>(watch.take()));
        watch.start_over();
        std::fflush(stdout);
    }
    return 0;
}

int blocked(const std::string& call, long argument) {
    std::printf("ready\n");
    std::fflush(stdout);
    const std::uint64_t start = now_ns();
    char byte = 0;
    if (call == "sleep") {
        const timespec ts{argument / 1000, (argument % 1000) * 1000000};
        const int rc = clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
        print_result(rc, rc, start);
    } else if (call == "pipe") {
        const ssize_t rc = read(0, &byte, 1);
        print_result(rc, rc < 0 ? errno : 0, start);
    } else if (call == "futex") {
        static std::atomic<int> word{0};
        std::thread waker([] {
            char b = 0;
            (void)!read(0, &b, 1);
            word.store(1);
            syscall(SYS_futex, &word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
        });
        long rc = 0;
        while (word.load() == 0) {
            rc = syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr, 0);
            if (rc != 0 && errno != EAGAIN) {
                break;
            }
        }
        print_result(rc, rc != 0 ? errno : 0, start);
        waker.join();
    } else if (call == "epoll") {
        const int ep = epoll_create1(0);
        epoll_event ev{};
        ev.events = EPOLLIN;
        epoll_ctl(ep, EPOLL_CTL_ADD, 0, &ev);
        const int rc = epoll_wait(ep, &ev, 1, -1);
        print_result(rc, rc < 0 ? errno : 0, start);
    } else {
        return 2;
    }
    // Stay until the test is done with us, answering every line (the rest of the one that ended
    // the call included).
    while (read(0, &byte, 1) > 0) {
        if (byte == '\n') {
            std::printf("pong\n");
            std::fflush(stdout);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "counters") {
        return counters(argc > 2 ? std::atoi(argv[2]) : 4, argc > 3 ? std::atol(argv[3]) : 0,
                        argc > 4 ? argv[4] : "");
    }
    if (mode == "parked") {
        return parked(argc > 2 ? std::atoi(argv[2]) : 16, argc > 3 ? std::atol(argv[3]) : 0);
    }
    return blocked(mode, argc > 2 ? std::atol(argv[2]) : 0);
}
