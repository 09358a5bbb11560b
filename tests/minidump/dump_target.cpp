// A child process for the capture tests, which knows about itself what the dump must show.
//   dump_target threads N   N extra threads, each parked in a syscall with planted r12-r15
//                           and a marker word at its stack pointer
//   dump_target crash SIG   the same, then a crash (SEGV, FPE or ABRT) in a named function;
//                           the handler leaves an exception pointers record for the dumper
//   dump_target orphan N    the main thread exits, N threads stay
//   dump_target churn N     N threads that keep starting short-lived threads
// It prints what it knows on stdout, one "key values..." line each, then "ready". It answers
// "ping" on stdin with "pong" and exits at end of input, so it never outlives the test.
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" int dump_target_plugin_value(int x);

namespace {

constexpr std::uint64_t marker_base = 0x5eed000000000000ull;

std::atomic<int> started{0};

// Plants r12..r15 and a marker at the stack pointer, then waits in pause() for ever. The
// registers are callee-saved and survive the syscall, so a dumper sees exactly these values.
[[noreturn]] void park(std::uint64_t value) {
    asm volatile(
        "mov %0, %%r12\n"
        "lea 1(%0), %%r13\n"
        "lea 2(%0), %%r14\n"
        "lea 3(%0), %%r15\n"
        "push %0\n"
        "1:\n"
        "mov $34, %%eax\n"  // pause
        "syscall\n"
        "jmp 1b\n"
        :
        : "r"(value)
        : "rax", "rcx", "r11", "r12", "r13", "r14", "r15", "memory");
    __builtin_unreachable();
}

void* thread_main(void* arg) {
    const auto index = reinterpret_cast<std::uintptr_t>(arg);
    std::printf("thread %ld %llx\n", static_cast<long>(syscall(SYS_gettid)),
                static_cast<unsigned long long>(marker_base + index * 0x100));
    std::fflush(stdout);
    started.fetch_add(1);
    park(marker_base + index * 0x100);
}

void start_threads(int n) {
    for (int i = 1; i <= n; ++i) {
        pthread_t t;
        pthread_create(&t, nullptr, thread_main,
                       reinterpret_cast<void*>(static_cast<std::uintptr_t>(i)));
        pthread_detach(t);
    }
    while (started.load() < n) {
        usleep(1000);
    }
}

// The record the dumper reads: the shape of EXCEPTION_POINTERS, two pointers.
struct exception_pointers {
    void* siginfo;
    void* ucontext;
};
exception_pointers crash_record;

void put_hex(char*& p, std::uint64_t v) {
    char digits[16];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[v & 0xf];
        v >>= 4;
    } while (v != 0);
    while (n > 0) {
        *p++ = digits[--n];
    }
}

void handler(int, siginfo_t* info, void* context) {
    crash_record.siginfo = info;
    crash_record.ucontext = context;
    char line[128];
    char* p = line;
    std::memcpy(p, "crash ", 6);
    p += 6;
    put_hex(p, static_cast<std::uint64_t>(syscall(SYS_gettid)));
    *p++ = ' ';
    put_hex(p, reinterpret_cast<std::uint64_t>(&crash_record));
    *p++ = '\n';
    (void)!write(1, line, static_cast<std::size_t>(p - line));
    // Wait for the dumper, then die; never return into the fault.
    char c;
    while (read(0, &c, 1) > 0) {
    }
    _exit(0);
}

void* short_lived(void*) {
    return nullptr;
}

void* churn(void*) {
    for (;;) {
        pthread_t t;
        if (pthread_create(&t, nullptr, short_lived, nullptr) == 0) {
            pthread_join(t, nullptr);
        }
    }
    return nullptr;
}

}  // namespace

extern "C" __attribute__((noinline)) void crash_in_named_function(int signal) {
    if (signal == SIGSEGV) {
        asm volatile(
            "mov %0, %%r14\n"
            "movq $1, (%1)\n"
            :
            : "r"(marker_base + 0xdead), "r"(std::uintptr_t{0x1234})
            : "r14", "memory");
    } else if (signal == SIGFPE) {
        volatile int zero = 0;
        volatile int result = 10 / zero;
        (void)result;
    } else {
        std::abort();
    }
}

int main(int argc, char** argv) {
    if (argc < 3) {
        return 2;
    }
    const std::string mode = argv[1];
    const int n = std::atoi(argv[2]);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("plugin %d\n", dump_target_plugin_value(2));

    // A heap block with a known pattern, and a large reservation that is never touched.
    auto* block = static_cast<unsigned char*>(std::malloc(1 << 20));
    for (int i = 0; i < (1 << 20); ++i) {
        block[i] = static_cast<unsigned char>(i % 253);
    }
    std::printf("block %llx %d\n",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(block)), 1 << 20);
    void* untouched =
        mmap(nullptr, 64 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    std::printf("untouched %llx %d\n",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(untouched)),
                64 << 20);

    // Descriptors: a pipe and a data file that is also mapped (a mapped file, not a module).
    int fds[2];
    (void)!pipe(fds);
    std::printf("fd %d pipe\n", fds[0]);
    char path[] = "/tmp/dump_target_XXXXXX";
    const int file = mkstemp(path);
    (void)!write(file, "mapped data\n", 12);
    std::printf("fd %d %s\n", file, path);
    void* mapped = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, file, 0);
    std::printf("mapped %llx %s\n",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(mapped)), path);
    unlink(path);

    if (mode == "crash") {
        stack_t ss{};
        ss.ss_size = 1 << 16;
        ss.ss_sp = std::malloc(ss.ss_size);
        sigaltstack(&ss, nullptr);
        struct sigaction sa {};
        sa.sa_sigaction = handler;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        for (int sig : {SIGSEGV, SIGFPE, SIGABRT}) {
            sigaction(sig, &sa, nullptr);
        }
        start_threads(2);
        std::printf("function %llx\n",
                    static_cast<unsigned long long>(
                        reinterpret_cast<std::uintptr_t>(&crash_in_named_function)));
        std::printf("ready\n");
        crash_in_named_function(n);
        return 1;
    }
    if (mode == "churn") {
        for (int i = 0; i < n; ++i) {
            pthread_t t;
            pthread_create(&t, nullptr, churn, nullptr);
            pthread_detach(t);
        }
    } else {
        start_threads(n);
    }
    if (mode == "orphan") {
        std::printf("ready\n");
        pthread_exit(nullptr);
    }
    std::printf("main %ld\n", static_cast<long>(getpid()));
    std::printf("ready\n");
    char line[64];
    while (std::fgets(line, sizeof(line), stdin) != nullptr) {
        if (std::strncmp(line, "ping", 4) == 0) {
            std::printf("pong\n");
        }
    }
    return 0;
}
