// Conversions between Linux times and FILETIME values (100-ns intervals since 1601-01-01 UTC).
//
//   FILETIME ft = filetime_from_timespec(st.st_mtim);
#pragma once

#include <windows.h>

#include <cstdint>
#include <ctime>

namespace ozm::platform {

// Seconds between 1601-01-01 and 1970-01-01.
inline constexpr std::int64_t kEpochDifferenceSeconds = 11644473600LL;

inline std::uint64_t ticks_from_unix(std::int64_t seconds, std::int64_t nanoseconds) {
    return static_cast<std::uint64_t>((seconds + kEpochDifferenceSeconds) * 10'000'000LL +
                                      nanoseconds / 100);
}

inline FILETIME filetime_from_ticks(std::uint64_t ticks) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return ft;
}

inline FILETIME filetime_from_timespec(const timespec& t) {
    return filetime_from_ticks(ticks_from_unix(t.tv_sec, t.tv_nsec));
}

}  // namespace ozm::platform
