// Processes and threads: ids, OpenProcess on a pidfd, TerminateProcess.
#include "errors.h"
#include "handle.h"
#include "thread_id.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <new>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ozm::platform {
namespace {

int pidfd_open(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u));
}

int pidfd_send_signal(int pidfd, int signal) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0u));
}

DWORD expand_process_access(DWORD access) {
    if ((access & (MAXIMUM_ALLOWED | GENERIC_ALL)) != 0) {
        access |= PROCESS_ALL_ACCESS;
    }
    return access;
}

// The ids are asked for with every log record, and each asking is a system call, so they are
// kept once known.
thread_local DWORD cached_thread_id = 0;
std::atomic<DWORD> cached_process_id{0};

// A forked child runs on a copy of the forking thread, whose cached ids are the parent's.
void forget_ids_in_child() {
    cached_thread_id = 0;
    cached_process_id.store(0, std::memory_order_relaxed);
}
[[maybe_unused]] const int fork_handler_registered =
    ::pthread_atfork(nullptr, nullptr, &forget_ids_in_child);

}  // namespace

DWORD current_thread_id() {
    if (cached_thread_id == 0) {
        cached_thread_id = static_cast<DWORD>(::gettid());
    }
    return cached_thread_id;
}

}  // namespace ozm::platform

using namespace ozm::platform;

extern "C" {

HANDLE WINAPI GetCurrentProcess() {
    return INVALID_HANDLE_VALUE;
}

HANDLE WINAPI GetCurrentThread() {
    return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));
}

DWORD WINAPI GetCurrentProcessId() {
    DWORD id = cached_process_id.load(std::memory_order_relaxed);
    if (id == 0) {
        id = static_cast<DWORD>(::getpid());
        cached_process_id.store(id, std::memory_order_relaxed);
    }
    return id;
}

DWORD WINAPI GetCurrentThreadId() {
    return current_thread_id();
}

HANDLE WINAPI OpenProcess(DWORD dwDesiredAccess, BOOL, DWORD dwProcessId) {
    if (dwProcessId == 0 || dwProcessId > static_cast<DWORD>(INT_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const auto pid = static_cast<pid_t>(dwProcessId);
    int pidfd = pidfd_open(pid);
    if (pidfd < 0) {
        if (errno == ESRCH) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        if (errno != ENOSYS) {
            set_last_error_from_errno(errno);
            return nullptr;
        }
    }
    // May this process touch the other one at all? Signalling permission is the same test the
    // kernel applies between users.
    if (::kill(pid, 0) != 0) {
        const int error = errno;
        if (pidfd >= 0) {
            ::close(pidfd);
        }
        SetLastError(error == ESRCH ? ERROR_INVALID_PARAMETER : ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto* process =
        new (std::nothrow) process_object(pid, pidfd, expand_process_access(dwDesiredAccess));
    if (process == nullptr) {
        if (pidfd >= 0) {
            ::close(pidfd);
        }
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return static_cast<handle_object*>(process);
}

BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT uExitCode) {
    if (hProcess == GetCurrentProcess()) {
        ::_exit(static_cast<int>(uExitCode & 0xFF));
    }
    auto* process = handle_cast<process_object>(hProcess);
    if (process == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if ((process->access & PROCESS_TERMINATE) == 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Linux cannot give a killed process an exit code of the killer's choosing.
    const int rc = process->pidfd >= 0 ? pidfd_send_signal(process->pidfd, SIGKILL)
                                       : ::kill(process->pid, SIGKILL);
    if (rc != 0) {
        // A process that has already ended cannot be terminated, as on Windows.
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}
}
