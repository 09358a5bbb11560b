// Helpers shared by the logging tests: records at a given calendar time, the tests' temporary
// folder, and reading files back byte for byte.
#pragma once

#include "log/log_record.h"
#include "temp_folder.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <windows.h>

namespace ozm::log::testing {

// 100-ns intervals since 1601-01-01 UTC for a calendar time.
inline std::uint64_t file_time(int year, unsigned month, unsigned day, unsigned hour,
                               unsigned minute, unsigned second, unsigned millisecond) {
    using namespace std::chrono;
    const sys_days date =
        year_month_day{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    const auto since_1970 = date.time_since_epoch() + hours{hour} + minutes{minute} +
                            seconds{second} + milliseconds{millisecond};
    constexpr std::uint64_t seconds_1601_to_1970 = 11644473600ull;
    return (seconds_1601_to_1970 +
            static_cast<std::uint64_t>(duration_cast<seconds>(since_1970).count())) *
               10000000ull +
           static_cast<std::uint64_t>(millisecond) * 10000ull;
}

inline LogRecord make_test_record(LogLevel level, const char* facility, std::uint32_t pid,
                                  std::uint32_t tid, std::string message, std::uint64_t time) {
    LogRecord record;
    record.level = level;
    record.facility = Facility(facility);
    record.process_id = pid;
    record.thread_id = tid;
    record.message = std::move(message);
    record.time = time;
    return record;
}

// Where the message of the line that starts at `at` in `text` begins: after the line's four
// header fields, each ending in "] ".
inline std::size_t message_start(const std::string& text, std::size_t at = 0) {
    for (int field = 0; field < 4; ++field) {
        at = text.find("] ", at) + 2;
    }
    return at;
}

// The message of one line of a log file, without its header.
inline std::string message_of(const std::string& line) {
    return line.substr(message_start(line));
}

// A fresh folder under the system's temporary folder, removed with everything in it.
using ::temp_folder;

// Reads a file that a logger may hold open. Windows lets a reader in beside the logger's handle,
// which has delete access, only when the reader shares delete too; std::ifstream does not.
inline std::string read_file(const std::filesystem::path& path) {
    HANDLE file = CreateFileW(path.wstring().c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return {};
    }
    std::string bytes;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0) {
        bytes.resize(static_cast<std::size_t>(size.QuadPart));
        DWORD got = 0;
        if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr)) {
            got = 0;
        }
        bytes.resize(got);
    }
    CloseHandle(file);
    return bytes;
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace ozm::log::testing
