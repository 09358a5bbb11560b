/*
 * Tells how many minutes have passed since the last dump, using the last-write time of an empty
 * marker file as the only record. The reading side turns a folder into a marker path and a file
 * time, which is then compared with the clock in the same units. Nothing is kept in memory between
 * calls.
 */
#include "tool/flood_control.h"

#include "tool/handle_holders.h"

#include <windows.h>

#include <ctime>
#include <filesystem>

namespace ozm::tool {

namespace {

// Seconds from 1 January 1601 to 1 January 1970, and file-time units per second.
constexpr std::uint64_t kEpochDifferenceSeconds = 11644473600ULL;
constexpr std::uint64_t kUnitsPerSecond = 10000000ULL;

constexpr wchar_t kSeparator = std::filesystem::path::preferred_separator;

}  // namespace

std::wstring GetParentFolder(const std::wstring& path) {
    std::wstring::size_type last = path.rfind(L'\\');
    if (last == std::wstring::npos) {
        last = path.rfind(L'/');
    }
    // A bare "a.dmp" comes back whole; read_last_dump_time then normally finds no such directory
    // and looks in the current one.
    if (last == std::wstring::npos) {
        return path;
    }
    return path.substr(0, last);
}

std::uint64_t read_last_dump_time(std::wstring folder) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    // The failure value has every bit set, so the directory test alone would accept a missing
    // path.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        if (!folder.empty() && folder.back() != kSeparator) {
            folder += kSeparator;
        }
    } else {
        folder.clear();
    }
    const std::wstring marker = folder + kMarkerName;

    file_handle file(CreateFileW(marker.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
    if (!file) {
        return 0;
    }
    FILETIME last_write{};
    if (!GetFileTime(file.get(), nullptr, nullptr, &last_write)) {
        return 0;
    }
    return (static_cast<std::uint64_t>(last_write.dwHighDateTime) << 32) | last_write.dwLowDateTime;
}

std::uint64_t current_file_time() {
    const auto seconds = static_cast<std::uint64_t>(std::time(nullptr));
    return (seconds + kEpochDifferenceSeconds) * kUnitsPerSecond;
}

std::int64_t elapsed_minutes(std::uint64_t now, std::uint64_t last) {
    // The unsigned difference wraps when `last` is later, and the cast turns it negative. 90
    // seconds are 900000000 units, 90000 milliseconds, and so 1 minute.
    const auto difference = static_cast<std::int64_t>(now - last);
    return difference / 10000 / 60000;
}

void create_marker() {
    file_handle marker(CreateFileW(kMarkerName, GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   CREATE_ALWAYS, 0, nullptr));
}

}  // namespace ozm::tool
