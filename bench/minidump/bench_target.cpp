// The process the side-by-side benchmark dumps: `bench_target THREADS DATA_MIB`. It fills
// DATA_MIB of heap, parks THREADS threads (default 8 MiB stacks) and runs two timestamping
// threads, one started before the parked threads and one after, each recording the longest gap
// between two consecutive clock readings: how long the process was stopped, seen from inside.
// On "reset" it clears the gaps, on "report" it prints "gap <ns>", at end of input it exits.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <string>
#include <unistd.h>

namespace {

std::atomic<std::int64_t> longest{0};
std::atomic<int> generation{0};

std::int64_t now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000ll + ts.tv_nsec;
}

void* stamp(void*) {
    int seen = generation.load();
    std::int64_t last = now_ns();
    for (;;) {
        const std::int64_t t = now_ns();
        const int g = generation.load(std::memory_order_relaxed);
        if (g != seen) {
            seen = g;
        } else if (t - last > longest.load(std::memory_order_relaxed)) {
            longest.store(t - last, std::memory_order_relaxed);
        }
        last = t;
    }
    return nullptr;
}

void* park(void*) {
    for (;;) {
        pause();
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return 2;
    }
    const int threads = std::atoi(argv[1]);
    const std::size_t data = static_cast<std::size_t>(std::atol(argv[2])) << 20;
    auto* block = static_cast<unsigned char*>(std::malloc(std::max<std::size_t>(data, 1)));
    for (std::size_t i = 0; i < data; i += 64) {
        block[i] = static_cast<unsigned char>(i >> 6);
    }
    pthread_t t;
    pthread_create(&t, nullptr, stamp, nullptr);
    for (int i = 0; i < threads; ++i) {
        pthread_create(&t, nullptr, park, nullptr);
    }
    pthread_create(&t, nullptr, stamp, nullptr);
    std::printf("ready\n");
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof(line), stdin) != nullptr) {
        if (std::strncmp(line, "reset", 5) == 0) {
            generation.fetch_add(1);
            usleep(2000);
            longest.store(0);
            std::printf("ok\n");
        } else if (std::strncmp(line, "report", 6) == 0) {
            std::printf("gap %lld\n", static_cast<long long>(longest.load()));
        }
        std::fflush(stdout);
    }
    return 0;
}
