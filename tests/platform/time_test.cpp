// Time and system figures: calendar conversion of FILETIME values, the clocks, memory, disk space
// and processor times.
#include "temp_folder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>

namespace {

// Checks calendar conversion, clocks, memory, disk space and processor times. Exact values are
// used where the calendar or a fixed rate decides them; elsewhere the tests check relations, such
// as free space not exceeding the total. ticks and filetime convert between the two 32-bit halves
// of a FILETIME and one 64-bit count of 100 ns units, which can be subtracted and compared.
std::uint64_t ticks(const FILETIME& t) {
    return (std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime;
}

// The inverse of ticks: the cast keeps the low 32 bits and the shift supplies the high ones.
// 0x8000000000000000 becomes low 0, high 0x80000000.
FILETIME filetime(std::uint64_t value) {
    return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

TEST(Time, FileTimeToSystemTime) {
    const struct {
        const char* name;
        std::uint64_t ticks;
        SYSTEMTIME expected;  // year, month, day of week, day, hour, minute, second, ms
    } cases[] = {
        {"the epoch", 0, {1601, 1, 1, 1, 0, 0, 0, 0}},
        {"the Unix epoch", 116444736000000000ULL, {1970, 1, 4, 1, 0, 0, 0, 0}},
        {"a log line's time", 131701573840050000ULL, {2018, 5, 1, 7, 9, 3, 4, 5}},
        {"a leap day", 132274080000000000ULL, {2020, 2, 6, 29, 0, 0, 0, 0}},
        {"the last representable moment", 0x7FFFFFFFFFFFFFFFULL, {30828, 9, 4, 14, 2, 48, 5, 477}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FILETIME ft = filetime(c.ticks);
        SYSTEMTIME st{};
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
        EXPECT_EQ(st.wYear, c.expected.wYear);
        EXPECT_EQ(st.wMonth, c.expected.wMonth);
        EXPECT_EQ(st.wDayOfWeek, c.expected.wDayOfWeek);
        EXPECT_EQ(st.wDay, c.expected.wDay);
        EXPECT_EQ(st.wHour, c.expected.wHour);
        EXPECT_EQ(st.wMinute, c.expected.wMinute);
        EXPECT_EQ(st.wSecond, c.expected.wSecond);
        EXPECT_EQ(st.wMilliseconds, c.expected.wMilliseconds);
    }
    // One tick past the last row of the table. The top bit is set, so the value would be negative
    // as a signed 64-bit number, and the call refuses it.
    const FILETIME too_large = filetime(0x8000000000000000ULL);
    SYSTEMTIME st{};
    EXPECT_FALSE(FileTimeToSystemTime(&too_large, &st));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Time, ClocksAgreeWithTheSystem) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    // Subtracting the Unix epoch, the same tick value as in the table above, moves the origin from
    // 1601 to 1970; ten million ticks make a second. The tolerance below covers the truncation and
    // the time between the two clock readings.
    const std::uint64_t unix_seconds = (ticks(now) - 116444736000000000ULL) / 10'000'000ULL;
    EXPECT_NEAR(static_cast<double>(unix_seconds), static_cast<double>(std::time(nullptr)), 2.0);

    LARGE_INTEGER frequency{}, first{}, second{};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    // One count is 100 ns at this rate, so 2 ms is 20,000 counts.
    EXPECT_EQ(frequency.QuadPart, 10'000'000);
    ASSERT_TRUE(QueryPerformanceCounter(&first));
    Sleep(2);
    ASSERT_TRUE(QueryPerformanceCounter(&second));
    EXPECT_GE(second.QuadPart - first.QuadPart, 20'000);  // at least the 2 ms slept
    const DWORD64 tsc = ReadTimeStampCounter();
    EXPECT_GT(ReadTimeStampCounter(), tsc);
}

TEST(Time, MemoryStatus) {
    MEMORYSTATUSEX status{};
    EXPECT_FALSE(GlobalMemoryStatusEx(&status));  // dwLength not set
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The caller must store the structure size before the call; the other fields are results.
    status.dwLength = sizeof(status);
    ASSERT_TRUE(GlobalMemoryStatusEx(&status));
    EXPECT_GT(status.ullTotalPhys, 0u);
    EXPECT_LE(status.ullAvailPhys, status.ullTotalPhys);
    // The page file figure includes physical memory, so it cannot be the smaller one.
    EXPECT_GE(status.ullTotalPageFile, status.ullTotalPhys);
    EXPECT_LE(status.dwMemoryLoad, 100u);
    EXPECT_GT(status.ullAvailVirtual, 0u);
    EXPECT_EQ(status.ullAvailExtendedVirtual, 0u);
}

TEST(Time, DiskFreeSpace) {
    temp_folder dir;
    ULARGE_INTEGER available{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(dir.path().wstring().c_str(), &available, &total, &free));
    EXPECT_GT(total.QuadPart, 0u);
    // Space available to the caller can be below the free space, for example under a quota.
    EXPECT_LE(available.QuadPart, free.QuadPart);
    EXPECT_LE(free.QuadPart, total.QuadPart);
    EXPECT_TRUE(GetDiskFreeSpaceExW(nullptr, &available, nullptr, nullptr));
    EXPECT_FALSE(
        GetDiskFreeSpaceExW(dir.wide("missing/deeper").c_str(), &available, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // The stream is a temporary that closes at the end of this statement, so the file exists
    // before the query. A regular file is reported differently from a missing path.
    std::ofstream(dir.narrow("file")) << "x";
    EXPECT_FALSE(GetDiskFreeSpaceExW(dir.wide("file").c_str(), &available, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
}

TEST(Time, SystemTimesIncludeIdleInKernel) {
    FILETIME idle{}, kernel{}, user{};
    ASSERT_TRUE(GetSystemTimes(&idle, &kernel, &user));
    // Kernel time contains idle time, so busy time is kernel plus user minus idle.
    EXPECT_GE(ticks(kernel), ticks(idle));
    EXPECT_GT(ticks(kernel) + ticks(user), 0u);
    EXPECT_TRUE(GetSystemTimes(nullptr, nullptr, &user));
}

}  // namespace
