// The process the side-by-side benchmark dumps: `bench_target THREADS DATA_MIB`. It fills
// DATA_MIB of heap, parks THREADS threads (default 8 MiB stacks) and runs two timestamping
// threads, one started before the parked threads and one after, each recording the longest gap
// between two consecutive clock readings: how long the process was stopped, seen from inside.
// On "reset" it clears the gaps, on "report" it prints "gap <ns>", at end of input it exits.
#include "pause_watch.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <string>
#include <unistd.h>

namespace {

pause_watch watch;

void* stamp(void*) {
    watch.run();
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
            watch.start_over();
            usleep(2000);
            watch.clear();
            std::printf("ok\n");
        } else if (std::strncmp(line, "report", 6) == 0) {
            std::printf("gap %lld\n", static_cast<long long>(watch.longest()));
        }
        std::fflush(stdout);
    }
    return 0;
}
