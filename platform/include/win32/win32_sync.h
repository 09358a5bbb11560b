// Synchronisation: critical sections (recursive, 40 bytes as on 64-bit Windows, so structures
// shared between modules keep their layout), events, WaitForSingleObject, Sleep and the interlocked
// operations.
//
//   CRITICAL_SECTION cs; InitializeCriticalSection(&cs);
//   EnterCriticalSection(&cs); EnterCriticalSection(&cs);   // the owner may enter again
//   LeaveCriticalSection(&cs); LeaveCriticalSection(&cs);
//   DeleteCriticalSection(&cs);
//
//   HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // manual reset, not signalled
//   WaitForSingleObject(e, 0) == WAIT_TIMEOUT; SetEvent(e); WaitForSingleObject(e, INFINITE);
#pragma once

#include "win32_types.h"

#define INFINITE 0xFFFFFFFFu  // wait or sleep without time-out

typedef struct _RTL_CRITICAL_SECTION_DEBUG* PRTL_CRITICAL_SECTION_DEBUG;

// On Linux the lock itself lives beside the structure: LockSemaphore holds it, the other fields
// keep their Windows meaning (RecursionCount, OwningThread) for debugging only.
typedef struct _RTL_CRITICAL_SECTION {
    PRTL_CRITICAL_SECTION_DEBUG DebugInfo;
    LONG LockCount;
    LONG RecursionCount;
    HANDLE OwningThread;
    HANDLE LockSemaphore;
    ULONG_PTR SpinCount;
} CRITICAL_SECTION, *PCRITICAL_SECTION, *LPCRITICAL_SECTION, RTL_CRITICAL_SECTION;
static_assert(sizeof(CRITICAL_SECTION) == 40);
static_assert(offsetof(CRITICAL_SECTION, OwningThread) == 16);
static_assert(offsetof(CRITICAL_SECTION, SpinCount) == 32);

extern "C" {
// Prepares a critical section; cannot fail.
OZM_PLATFORM_API void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
// The same; the spin count is kept and ignored. Always TRUE.
OZM_PLATFORM_API BOOL WINAPI
InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount);
// Waits for ownership; the owning thread may enter again and leaves as many times.
OZM_PLATFORM_API void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
// Takes ownership if that is possible without waiting; TRUE when taken.
OZM_PLATFORM_API BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
// Gives up one level of ownership.
OZM_PLATFORM_API void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
// Releases the critical section's resources; it must not be owned.
OZM_PLATFORM_API void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

// An event object. Named events are not offered (NULL with 50). NULL on failure.
OZM_PLATFORM_API HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes,
                                            BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName);
// Signals an event: a manual-reset event releases every waiter and stays signalled, an
// auto-reset event releases one waiter. FALSE and 6 for a handle that is not an event.
OZM_PLATFORM_API BOOL WINAPI SetEvent(HANDLE hEvent);
// Makes an event non-signalled.
OZM_PLATFORM_API BOOL WINAPI ResetEvent(HANDLE hEvent);
// Waits for an event or a process (signalled when it has ended). WAIT_OBJECT_0, WAIT_TIMEOUT, or
// WAIT_FAILED with 6 for a handle that cannot be waited on. A time-out of 0 only tests the state.
OZM_PLATFORM_API DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
// Suspends the thread; 0 yields the processor, INFINITE never returns.
OZM_PLATFORM_API void WINAPI Sleep(DWORD dwMilliseconds);
}

// Interlocked operations: sequentially consistent atomic operations on aligned variables.
inline LONG InterlockedIncrement(LONG volatile* addend) {
    return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedDecrement(LONG volatile* addend) {
    return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchange(LONG volatile* target, LONG value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedCompareExchange(LONG volatile* destination, LONG exchange, LONG comparand) {
    __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return comparand;
}
inline PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* destination, PVOID exchange,
                                               PVOID comparand) {
    __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return comparand;
}
