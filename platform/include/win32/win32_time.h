// Time and system information: FILETIME and SYSTEMTIME, the system clock, processor and memory
// figures, free disk space, the performance counter and the processor's time-stamp counter.
//
//   FILETIME now; GetSystemTimeAsFileTime(&now);       // 100-ns intervals since 1601-01-01 UTC
//   SYSTEMTIME st; FileTimeToSystemTime(&now, &st);    // calendar fields, UTC
#pragma once

#include "win32_types.h"

typedef std::uint64_t DWORDLONG;  // 64-bit unsigned

typedef struct _FILETIME {  // 100-ns intervals since 1601-01-01 00:00 UTC, in two halves
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;
static_assert(sizeof(FILETIME) == 8);

typedef struct _SYSTEMTIME {  // calendar fields; wDayOfWeek 0 is Sunday
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;
static_assert(sizeof(SYSTEMTIME) == 16);

typedef struct _MEMORYSTATUSEX {  // dwLength must be set to sizeof(MEMORYSTATUSEX) (64)
    DWORD dwLength;
    DWORD dwMemoryLoad;  // percent of physical memory in use
    DWORDLONG ullTotalPhys;
    DWORDLONG ullAvailPhys;
    DWORDLONG ullTotalPageFile;  // commit limit: physical memory plus swap
    DWORDLONG ullAvailPageFile;
    DWORDLONG ullTotalVirtual;  // user address space
    DWORDLONG ullAvailVirtual;
    DWORDLONG ullAvailExtendedVirtual;  // always 0
} MEMORYSTATUSEX, *LPMEMORYSTATUSEX;
static_assert(sizeof(MEMORYSTATUSEX) == 64);

extern "C" {
// The current UTC time.
OZM_PLATFORM_API void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);
// UTC FILETIME to calendar fields; FALSE and 87 for values of 0x8000000000000000 and above.
OZM_PLATFORM_API BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime,
                                                  LPSYSTEMTIME lpSystemTime);
// Idle, kernel (idle included) and user time summed over all processors, in 100-ns units. Any
// pointer may be NULL.
OZM_PLATFORM_API BOOL WINAPI GetSystemTimes(PFILETIME lpIdleTime, PFILETIME lpKernelTime,
                                            PFILETIME lpUserTime);
// Memory figures; FALSE and 87 when dwLength is not 64.
OZM_PLATFORM_API BOOL WINAPI GlobalMemoryStatusEx(LPMEMORYSTATUSEX lpBuffer);
// Free and total space of the volume holding a folder (NULL: the current folder). Any output may
// be NULL. FALSE with 2 or 3 when the folder does not exist.
OZM_PLATFORM_API BOOL WINAPI GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName,
                                                 PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                                                 PULARGE_INTEGER lpTotalNumberOfBytes,
                                                 PULARGE_INTEGER lpTotalNumberOfFreeBytes);
// A monotonic counter at 10 MHz; always succeeds.
OZM_PLATFORM_API BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
// The counter's frequency, 10,000,000.
OZM_PLATFORM_API BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);
// The processor's time-stamp counter (rdtsc; the virtual counter on arm64).
OZM_PLATFORM_API DWORD64 WINAPI ReadTimeStampCounter();
}
