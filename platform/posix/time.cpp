// Time and system information.
#include "errors.h"
#include "filetime.h"
#include "text.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace ozm::platform {
namespace {

// Answers the Windows time, memory, disk and counter queries from POSIX calls and /proc text.
// Wall-clock and CPU times are expressed in 100 ns ticks, and FileTimeToSystemTime turns such
// ticks into calendar fields through civil_from_days. GetSystemTimes and GlobalMemoryStatusEx read
// their numbers with read_proc_file. The functions keep no state between calls, and those
// returning BOOL set the last error before they return FALSE.
constexpr std::uint64_t kTicksPerDay = 864'000'000'000ULL;

// Days since 1970-01-01 to a calendar date (proleptic Gregorian).
void civil_from_days(std::int64_t z, int& year, unsigned& month, unsigned& day) {
    // Moves day 0 to 0000-03-01, so that the leap day falls at the end of a counted year. Day 0 of
    // 1970 becomes 719468, which is era 4, day 135080 of the era, year 369, day of year 306, and
    // comes out as 1970-01-01.
    z += 719468;
    // An era is 400 years, or 146097 days. Division truncates toward zero, so a negative z is
    // shifted first to round down and keep doe within 0 to 146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days counted so far, so that dividing by 365 gives a year from 0 to 399.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // From March on, each run of five months has 153 days, so mp counts months with March as 0.
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year and belong to the next calendar year.
    year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0));
}

// Reads a small /proc file whole.
bool read_proc_file(const char* path, std::string& out) {
    FILE* f = std::fopen(path, "re");
    if (f == nullptr) {
        return false;
    }
    char buffer[4096];
    std::size_t n;
    out.clear();
    // Reads until nothing more comes, because /proc files report no usable size. True means that
    // the file was opened; callers check the content themselves.
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) {
        out.append(buffer, n);
    }
    std::fclose(f);
    return true;
}

// The value in kB of a "Name:   123 kB" line, or -1.
long long proc_kb(const std::string& text, const char* name) {
    const std::size_t at = text.find(name);
    if (at == std::string::npos) {
        return -1;
    }
    // strtoll skips the blanks after the name and stops at the unit, so "MemAvailable:   2048 kB"
    // gives 2048.
    return std::strtoll(text.c_str() + at + std::strlen(name), nullptr, 10);
}

}  // namespace
}  // namespace ozm::platform

using namespace ozm::platform;

extern "C" {

void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime) {
    if (lpSystemTimeAsFileTime == nullptr) {
        return;
    }
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    *lpSystemTimeAsFileTime = filetime_from_timespec(now);
}

BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
    if (lpFileTime == nullptr || lpSystemTime == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The high half is widened before the shift; shifting a 32-bit value by 32 would be undefined.
    const std::uint64_t ticks =
        (std::uint64_t{lpFileTime->dwHighDateTime} << 32) | lpFileTime->dwLowDateTime;
    // Values with the top bit set are refused. The largest one accepted falls in the year 30828,
    // which still fits the 16-bit wYear.
    if (ticks >= 0x8000000000000000ULL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::uint64_t days = ticks / kTicksPerDay;
    const std::uint64_t in_day = ticks % kTicksPerDay;
    int year = 0;
    unsigned month = 0, day = 0;
    // 134774 days lie between 1601-01-01 and 1970-01-01.
    civil_from_days(static_cast<std::int64_t>(days) - 134774, year, month, day);
    lpSystemTime->wYear = static_cast<WORD>(year);
    lpSystemTime->wMonth = static_cast<WORD>(month);
    lpSystemTime->wDay = static_cast<WORD>(day);
    // Sunday is 0, so day 0 gives 1, a Monday.
    lpSystemTime->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
    // 10,000 ticks make a millisecond, and the remainder is dropped. For 45,296,789 ms the lines
    // below give 12:34:56.789.
    const std::uint64_t ms = in_day / 10'000;
    lpSystemTime->wHour = static_cast<WORD>(ms / 3'600'000);
    lpSystemTime->wMinute = static_cast<WORD>(ms / 60'000 % 60);
    lpSystemTime->wSecond = static_cast<WORD>(ms / 1000 % 60);
    lpSystemTime->wMilliseconds = static_cast<WORD>(ms % 1000);
    return TRUE;
}

BOOL WINAPI GetSystemTimes(PFILETIME lpIdleTime, PFILETIME lpKernelTime, PFILETIME lpUserTime) {
    std::string stat;
    if (!read_proc_file("/proc/stat", stat)) {
        set_last_error_from_errno(errno);
        return FALSE;
    }
    unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0;
    // The match starts at the beginning of the text, where the "cpu" line sums all processors.
    // Fewer than seven numbers count as invalid data.
    if (std::sscanf(stat.c_str(), "cpu %llu %llu %llu %llu %llu %llu %llu", &user, &nice, &system,
                    &idle, &iowait, &irq, &softirq) != 7) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    const long hz = ::sysconf(_SC_CLK_TCK);
    // Scales clock ticks to 100 ns units: at 100 ticks a second, 250 ticks become 25,000,000, or
    // 2.5 seconds.
    const auto to_filetime = [hz](unsigned long long clock_ticks) {
        return filetime_from_ticks(clock_ticks * 10'000'000ULL / static_cast<std::uint64_t>(hz));
    };
    // Kernel time includes idle time, as Windows reports it.
    if (lpIdleTime != nullptr) {
        *lpIdleTime = to_filetime(idle + iowait);
    }
    // Because idle time is included here, a caller gets the busy time as kernel plus user minus
    // idle.
    if (lpKernelTime != nullptr) {
        *lpKernelTime = to_filetime(system + irq + softirq + idle + iowait);
    }
    if (lpUserTime != nullptr) {
        *lpUserTime = to_filetime(user + nice);
    }
    return TRUE;
}

BOOL WINAPI GlobalMemoryStatusEx(LPMEMORYSTATUSEX lpBuffer) {
    // The caller must fill in dwLength before the call.
    if (lpBuffer == nullptr || lpBuffer->dwLength != sizeof(MEMORYSTATUSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) {
        set_last_error_from_errno(errno);
        return FALSE;
    }
    // sysinfo gives sizes in multiples of mem_unit; a zero unit is taken as one byte.
    const std::uint64_t unit = info.mem_unit != 0 ? info.mem_unit : 1;
    const std::uint64_t total = info.totalram * unit;
    // Free RAM is the fallback. MemAvailable is preferred below because it also counts memory the
    // kernel can reclaim, such as page cache.
    std::uint64_t available = info.freeram * unit;
    std::string text;
    if (read_proc_file("/proc/meminfo", text)) {
        const long long kb = proc_kb(text, "MemAvailable:");
        if (kb >= 0) {
            available = static_cast<std::uint64_t>(kb) * 1024;
        }
    }
    lpBuffer->ullTotalPhys = total;
    lpBuffer->ullAvailPhys = available;
    // The min keeps the unsigned subtraction from wrapping when the two sources disagree. With 8
    // GiB in total and 2 GiB available the load is 75.
    lpBuffer->dwMemoryLoad =
        total != 0 ? static_cast<DWORD>((total - std::min(available, total)) * 100 / total) : 0;
    lpBuffer->ullTotalPageFile = total + info.totalswap * unit;
    lpBuffer->ullAvailPageFile = available + info.freeswap * unit;
    // The user address space: the address-space limit, or 47 bits less the top page.
    std::uint64_t virtual_total = 0x7FFFFFFFF000ULL;
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        virtual_total = limit.rlim_cur;
    }
    std::uint64_t used = 0;
    if (read_proc_file("/proc/self/status", text)) {
        const long long kb = proc_kb(text, "VmSize:");
        if (kb > 0) {
            used = static_cast<std::uint64_t>(kb) * 1024;
        }
    }
    lpBuffer->ullTotalVirtual = virtual_total;
    // Usage above the limit gives 0 instead of wrapping around.
    lpBuffer->ullAvailVirtual = virtual_total > used ? virtual_total - used : 0;
    lpBuffer->ullAvailExtendedVirtual = 0;
    return TRUE;
}

BOOL WINAPI GetDiskFreeSpaceExW(LPCWSTR lpDirectoryName,
                                PULARGE_INTEGER lpFreeBytesAvailableToCaller,
                                PULARGE_INTEGER lpTotalNumberOfBytes,
                                PULARGE_INTEGER lpTotalNumberOfFreeBytes) {
    const std::string path = lpDirectoryName != nullptr ? utf8_from_wide(lpDirectoryName) : ".";
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        set_last_error_from_errno(errno, path);
        return FALSE;
    }
    // statvfs accepts a plain file too, so the directory rule has to be enforced here.
    if (!S_ISDIR(info.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    struct statvfs space {};
    if (::statvfs(path.c_str(), &space) != 0) {
        set_last_error_from_errno(errno, path);
        return FALSE;
    }
    // f_bavail leaves out the blocks reserved for privileged users, while f_bfree below includes
    // them. Both count units of f_frsize.
    if (lpFreeBytesAvailableToCaller != nullptr) {
        lpFreeBytesAvailableToCaller->QuadPart =
            static_cast<ULONGLONG>(space.f_bavail) * space.f_frsize;
    }
    if (lpTotalNumberOfBytes != nullptr) {
        lpTotalNumberOfBytes->QuadPart = static_cast<ULONGLONG>(space.f_blocks) * space.f_frsize;
    }
    if (lpTotalNumberOfFreeBytes != nullptr) {
        lpTotalNumberOfFreeBytes->QuadPart = static_cast<ULONGLONG>(space.f_bfree) * space.f_frsize;
    }
    return TRUE;
}

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
    if (lpPerformanceCount == nullptr) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // The unit is 100 ns, matching the fixed rate that QueryPerformanceFrequency reports; change
    // both together. 2 s and 500 ns give 20,000,005.
    lpPerformanceCount->QuadPart =
        static_cast<LONGLONG>(now.tv_sec) * 10'000'000LL + now.tv_nsec / 100;
    return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
    if (lpFrequency == nullptr) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    lpFrequency->QuadPart = 10'000'000LL;
    return TRUE;
}

// The unit depends on the processor and differs from that of QueryPerformanceCounter, so values
// from the two must not be mixed.
DWORD64 WINAPI ReadTimeStampCounter() {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#elif defined(__aarch64__)
    DWORD64 value;
    asm volatile("mrs %0, cntvct_el0" : "=r"(value));
    return value;
#else
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    return static_cast<DWORD64>(now.tv_sec) * 1'000'000'000ULL + static_cast<DWORD64>(now.tv_nsec);
#endif
}
}
