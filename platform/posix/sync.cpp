// Critical sections, events, waits and Sleep.
#include "errors.h"
#include "handle.h"
#include "thread_id.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <new>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

namespace ozm::platform {

namespace {

// The lock behind a CRITICAL_SECTION, kept in its LockSemaphore field (the structure itself is too
// small for a glibc mutex on every target).
std::recursive_mutex* section_lock(LPCRITICAL_SECTION cs) {
    // The acquire load pairs with the releasing store that published the pointer, so a thread that
    // sees it also sees a fully constructed mutex.
    auto* current =
        static_cast<std::recursive_mutex*>(__atomic_load_n(&cs->LockSemaphore, __ATOMIC_ACQUIRE));
    if (current != nullptr) {
        return current;
    }
    // A section used without InitializeCriticalSection (all zero, as in static storage) gets its
    // lock here; the first thread to publish one wins.
    auto* made = new std::recursive_mutex;
    HANDLE expected = nullptr;
    if (__atomic_compare_exchange_n(&cs->LockSemaphore, &expected, static_cast<HANDLE>(made), false,
                                    __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
        return made;
    }
    // Another thread published first. The failed exchange put its pointer into `expected`, so this
    // spare mutex is dropped and both threads lock the same one.
    delete made;
    return static_cast<std::recursive_mutex*>(expected);
}

// Call only while holding the section's lock, which is what protects these plain fields. The first
// entry takes the count from 0 to 1 and records the owner; a nested entry, 1 to 2, leaves the
// owner alone.
void note_owner(LPCRITICAL_SECTION cs) {
    if (++cs->RecursionCount == 1) {
        cs->OwningThread = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(current_thread_id()));
    }
}

// `mutex` guards `signalled`, and `changed` is notified after it becomes true. `manual_reset` is
// fixed at creation and can be read without the lock.
struct event_object : handle_object {
    event_object(bool manual, bool initial)
        : handle_object(handle_kind::event), manual_reset(manual), signalled(initial) {}
    std::mutex mutex;
    std::condition_variable changed;
    const bool manual_reset;
    bool signalled;
};

// The kind is tested before the downcast, so a handle to another object type yields nullptr.
event_object* event_from(HANDLE h) {
    auto* object = handle_from(h);
    if (object == nullptr || object->kind != handle_kind::event) {
        return nullptr;
    }
    return static_cast<event_object*>(object);
}

DWORD wait_event(event_object& event, DWORD milliseconds) {
    std::unique_lock lock(event.mutex);
    // Tested before blocking and after each wakeup, so an event that is already set returns at
    // once and a spurious wakeup is ignored. A timeout of 0 just polls the state.
    const auto ready = [&] { return event.signalled; };
    if (milliseconds == INFINITE) {
        event.changed.wait(lock, ready);
    } else if (!event.changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
        return WAIT_TIMEOUT;
    }
    // An auto-reset event is consumed under the same lock that saw it set, so one signal releases
    // one waiter. Setting it twice before anybody waits still releases only one.
    if (!event.manual_reset) {
        event.signalled = false;
    }
    return WAIT_OBJECT_0;
}

// A process is signalled when it has ended: its pidfd becomes readable.
DWORD wait_process(const process_object& process, DWORD milliseconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        // The time for one round, in milliseconds. An endless wait blocks in poll with -1 if there
        // is a pidfd; without one it looks again every 10 ms.
        int slice = 10;
        if (milliseconds != INFINITE) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            // Clamped to what poll accepts: a passed deadline becomes 0, since a negative value
            // would block forever, and a very long wait is split into several rounds.
            slice = static_cast<int>(std::max<long long>(0, std::min<long long>(left, INT_MAX)));
        } else if (process.pidfd >= 0) {
            slice = -1;
        }
        if (process.pidfd >= 0) {
            pollfd p{process.pidfd, POLLIN, 0};
            const int rc = ::poll(&p, 1, slice);
            if (rc > 0) {
                return WAIT_OBJECT_0;
            }
            // A signal only interrupts the round; the loop goes on with the remaining time worked
            // out afresh.
            if (rc < 0 && errno != EINTR) {
                set_last_error_from_errno(errno);
                return WAIT_FAILED;
            }
        } else {
            // Signal 0 delivers nothing and only tests for existence. Failures other than ESRCH,
            // such as EPERM, do not mean that the process is gone.
            if (::kill(process.pid, 0) != 0 && errno == ESRCH) {
                return WAIT_OBJECT_0;
            }
            ::usleep(static_cast<useconds_t>(std::min(slice, 10)) * 1000u);
        }
        // Tested after the look at the process, so a timeout of 0 still checks once.
        if (milliseconds != INFINITE && std::chrono::steady_clock::now() >= deadline) {
            return WAIT_TIMEOUT;
        }
    }
}

}  // namespace
}  // namespace ozm::platform

using namespace ozm::platform;

extern "C" {

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    lpCriticalSection->DebugInfo = nullptr;
    lpCriticalSection->LockCount = -1;
    lpCriticalSection->RecursionCount = 0;
    lpCriticalSection->OwningThread = nullptr;
    lpCriticalSection->SpinCount = 0;
    // The old pointer is overwritten unread, so the section must not hold a lock already: it is
    // new or has been through DeleteCriticalSection.
    __atomic_store_n(&lpCriticalSection->LockSemaphore,
                     static_cast<HANDLE>(new std::recursive_mutex), __ATOMIC_RELEASE);
}

BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection,
                                                  DWORD dwSpinCount) {
    InitializeCriticalSection(lpCriticalSection);
    // The count is only recorded; entering the section does not spin by it. It is set second
    // because the initialization clears it.
    lpCriticalSection->SpinCount = dwSpinCount;
    return TRUE;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    section_lock(lpCriticalSection)->lock();
    note_owner(lpCriticalSection);
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    if (!section_lock(lpCriticalSection)->try_lock()) {
        return FALSE;
    }
    note_owner(lpCriticalSection);
    return TRUE;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    // The bookkeeping comes before the unlock. Afterwards another thread may enter at once, and
    // its owner entry would be wiped. Going from 2 to 1 keeps the owner.
    if (--lpCriticalSection->RecursionCount == 0) {
        lpCriticalSection->OwningThread = nullptr;
    }
    section_lock(lpCriticalSection)->unlock();
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    // Swapping in null makes a repeated delete harmless, and a later entry would create a new
    // lock. No thread may hold or be waiting for the section at this point.
    auto* lock = static_cast<std::recursive_mutex*>(
        __atomic_exchange_n(&lpCriticalSection->LockSemaphore, nullptr, __ATOMIC_ACQ_REL));
    delete lock;
}

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState,
                           LPCWSTR lpName) {
    if (lpName != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto* event = new (std::nothrow) event_object(bManualReset != FALSE, bInitialState != FALSE);
    if (event == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Callers commonly test for ERROR_ALREADY_EXISTS after a successful create, so a stale error
    // must not remain.
    SetLastError(ERROR_SUCCESS);
    // Cast to the base first, so the HANDLE carries the address of the handle_object part.
    return static_cast<handle_object*>(event);
}

BOOL WINAPI SetEvent(HANDLE hEvent) {
    event_object* event = event_from(hEvent);
    if (event == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        // Changing the flag under the mutex keeps a waiter from missing it between its test and
        // going to sleep.
        std::lock_guard lock(event->mutex);
        event->signalled = true;
    }
    // A manual-reset event stays set and lets all waiters through; an auto-reset one serves a
    // single waiter, so waking more would be wasted.
    if (event->manual_reset) {
        event->changed.notify_all();
    } else {
        event->changed.notify_one();
    }
    return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE hEvent) {
    event_object* event = event_from(hEvent);
    if (event == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard lock(event->mutex);
    event->signalled = false;
    return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    // Compared before the object lookups, because this is a special handle value and not one of
    // the objects below. With INFINITE, Sleep does not return.
    if (hHandle == GetCurrentProcess()) {
        // The current process never ends while it waits on itself.
        Sleep(dwMilliseconds);
        return WAIT_TIMEOUT;
    }
    if (event_object* event = event_from(hHandle)) {
        return wait_event(*event, dwMilliseconds);
    }
    if (auto* process = handle_cast<process_object>(hHandle)) {
        return wait_process(*process, dwMilliseconds);
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

void WINAPI Sleep(DWORD dwMilliseconds) {
    if (dwMilliseconds == 0) {
        ::sched_yield();
        return;
    }
    if (dwMilliseconds == INFINITE) {
        // pause returns after a signal handler has run, hence the loop.
        for (;;) {
            ::pause();
        }
    }
    // Split into seconds and nanoseconds, as the nanosecond part must stay below one second: 1500
    // ms is 1 s and 500,000,000 ns.
    timespec left{static_cast<time_t>(dwMilliseconds / 1000),
                  static_cast<long>(dwMilliseconds % 1000) * 1'000'000L};
    // nanosleep stores the unslept time back in `left`, so signals do not lengthen the sleep.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
}
