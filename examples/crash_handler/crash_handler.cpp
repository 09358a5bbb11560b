#include "crash_handler.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ozm::examples {

namespace {

// The record the tool reads from this process: the shape of EXCEPTION_POINTERS, whose two
// pointers lead to the signal's siginfo_t and ucontext_t.
struct exception_pointers {
    void* exception_record;
    void* context_record;
};
static_assert(sizeof(exception_pointers) == 2 * sizeof(void*));

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Large enough for the kernel's signal frame with the full vector state, plus the handler.
constexpr std::size_t kSignalStackSize = 256 * 1024;

// Yama's request code: name the process that may trace us (Linux headers may lack it).
constexpr int kSetPtracer = 0x59616d61;

// Digits of a 64-bit number in hexadecimal with "0x", or of a signed 32-bit one in decimal.
constexpr std::size_t kNumberText = 24;

// Everything the handler uses, prepared when the handler is installed.
struct prepared_launch {
    std::string tool_path;
    std::string dump_file;
    std::string folder;  // the dump file's folder: the tool runs there, so its marker lives there
    std::vector<std::string> fixed_arguments;  // after the three numbers
    std::vector<char*> argv;
    bool report = true;
    char pid_text[kNumberText] = {};
    char address_text[kNumberText] = {};
    char thread_text[kNumberText] = {};
};

prepared_launch* launch = nullptr;  // published once installed, never freed
std::atomic<bool> handling{false};

// A thread's alternate signal stack, released when the thread ends.
struct signal_stack {
    void* memory = nullptr;
    ~signal_stack() {
        if (memory == nullptr) {
            return;
        }
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(memory, kSignalStackSize);
    }
};
thread_local signal_stack thread_signal_stack;

void format_hex(char* out, std::uint64_t value) {
    char digits[17];
    int count = 0;
    do {
        const unsigned digit = static_cast<unsigned>(value & 0xf);
        digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
        value >>= 4;
    } while (value != 0);
    *out++ = '0';
    *out++ = 'x';
    while (count > 0) {
        *out++ = digits[--count];
    }
    *out = '\0';
}

void format_decimal(char* out, long value) {
    char digits[kNumberText];
    int count = 0;
    const bool negative = value < 0;
    unsigned long magnitude =
        negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) {
        *out++ = '-';
    }
    while (count > 0) {
        *out++ = digits[--count];
    }
    *out = '\0';
}

void write_text(const char* text) {
    std::size_t length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    while (length > 0) {
        const ssize_t written = write(STDERR_FILENO, text, length);
        if (written <= 0) {
            if (written < 0 && errno == EINTR) {
                continue;
            }
            return;
        }
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

void report_status(int status) {
    char number[kNumberText];
    if (WIFEXITED(status)) {
        format_decimal(number, WEXITSTATUS(status));
        write_text("crash handler: vivezeduded exited with code ");
    } else if (WIFSIGNALED(status)) {
        format_decimal(number, WTERMSIG(status));
        write_text("crash handler: vivezeduded was ended by signal ");
    } else {
        return;
    }
    write_text(number);
    write_text("\n");
}

// Starts the tool and waits for it. Runs inside the signal handler: no allocation, no locks.
void run_tool(exception_pointers* record) {
    const int saved_errno = errno;
    format_decimal(launch->pid_text, static_cast<long>(syscall(SYS_getpid)));
    format_hex(launch->address_text, reinterpret_cast<std::uintptr_t>(record));
    format_decimal(launch->thread_text, static_cast<long>(syscall(SYS_gettid)));

    // Naming ourselves lets every process we start trace us, before the tool even exists, so
    // its attach cannot come too early. Without Yama the call fails harmlessly.
    prctl(kSetPtracer, static_cast<unsigned long>(syscall(SYS_getpid)), 0, 0, 0);
    prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);

    // A raw fork: the C library's fork runs at-fork handlers, which may take locks.
    const long child = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
    if (child == 0) {
        // The handler's blocked signals would otherwise outlive the exec and reach the tool.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (chdir(launch->folder.c_str()) != 0) {
            _exit(126);
        }
        syscall(SYS_close_range, 3U, ~0U, 0U);
        execve(launch->tool_path.c_str(), launch->argv.data(), environ);
        _exit(127);
    }
    if (child > 0) {
        int status = 0;
        while (waitpid(static_cast<pid_t>(child), &status, __WALL) < 0 && errno == EINTR) {
        }
        if (launch->report) {
            report_status(status);
        }
    } else {
        write_text("crash handler: vivezeduded could not be started\n");
    }
    errno = saved_errno;
}

void on_crash(int signal_number, siginfo_t* info, void* context) {
    // The record lives on the signal stack, which stays untouched while we wait for the tool.
    exception_pointers record{info, context};
    if (handling.exchange(true)) {
        // Another thread is being dumped; its default action will end the process for us.
        for (;;) {
            pause();
        }
    }
    if (launch != nullptr) {
        run_tool(&record);
    }

    // Back to the default action: a fault happens again when the handler returns and ends the
    // process; a signal that was sent (abort, kill) is sent again and ends it once unblocked.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal_number, &fallback, nullptr);
    if (info == nullptr || info->si_code <= 0) {
        raise(signal_number);
    }
}

bool make_absolute(std::string& path) {
    if (!path.empty() && path.front() == '/') {
        return true;
    }
    std::vector<char> buffer(4096);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            return false;
        }
        buffer.resize(buffer.size() * 2);
    }
    std::string absolute(buffer.data());
    absolute.push_back('/');
    absolute.append(path);
    path = std::move(absolute);
    return true;
}

}  // namespace

bool prepare_crash_handler_thread() {
    if (thread_signal_stack.memory != nullptr) {
        return true;
    }
    void* memory = mmap(nullptr, kSignalStackSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) {
        return false;
    }
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kSignalStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
        const int error = errno;
        munmap(memory, kSignalStackSize);
        errno = error;
        return false;
    }
    thread_signal_stack.memory = memory;
    return true;
}

bool install_crash_handler(const crash_handler_settings& settings) {
    if (settings.tool_path == nullptr || settings.dump_file == nullptr ||
        settings.tool_path[0] == '\0' || settings.dump_file[0] == '\0') {
        errno = EINVAL;
        return false;
    }
    auto prepared = std::make_unique<prepared_launch>();
    prepared->tool_path = settings.tool_path;
    prepared->dump_file = settings.dump_file;
    prepared->report = settings.report;
    if (!make_absolute(prepared->tool_path) || !make_absolute(prepared->dump_file)) {
        return false;
    }
    // The name is absolute now, so it has a slash; a file in the root keeps it as its folder.
    const std::string::size_type slash = prepared->dump_file.rfind('/');
    prepared->folder.assign(prepared->dump_file, 0, slash == 0 ? 1 : slash);
    if (settings.comment != nullptr && settings.comment[0] != '\0') {
        prepared->fixed_arguments = {"--comment", settings.comment};
    }
    if (settings.min_interval >= 0) {
        prepared->fixed_arguments.push_back("--min_interval");
        prepared->fixed_arguments.push_back(std::to_string(settings.min_interval));
    }

    std::vector<char*>& argv = prepared->argv;
    argv = {prepared->tool_path.data(), const_cast<char*>("--pid"),
            prepared->pid_text,         const_cast<char*>("--exception_ptr"),
            prepared->address_text,     const_cast<char*>("--thread_id"),
            prepared->thread_text,      const_cast<char*>("--dump_file"),
            prepared->dump_file.data()};
    for (std::string& argument : prepared->fixed_arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    if (!prepare_crash_handler_thread()) {
        return false;
    }
    // Published for good: earlier settings stay reachable, since a crash on another thread may
    // be reading them, and none is freed at exit, since a crash may come during exit.
    launch = prepared.release();

    struct sigaction action {};
    action.sa_sigaction = &on_crash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal_number : kSignals) {
        sigaddset(&action.sa_mask, signal_number);
    }
    for (int signal_number : kSignals) {
        if (sigaction(signal_number, &action, nullptr) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace ozm::examples
