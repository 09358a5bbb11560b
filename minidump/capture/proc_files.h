// Small readers of /proc and /etc files: whole files as bytes, the fields of a stat line, and
// the `Key:` lines of a status file. A file that cannot be read gives nothing; callers decide
// whether that matters (an optional stream is then left out).
//
//   auto stat = read_stat_fields("/proc/42/stat");   // stat[13] is utime (field 14)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ozm::minidump::proc {

// The whole file, or nullopt with `error` (when given) set to errno.
std::optional<std::string> read_file(const std::string& path, int* error = nullptr);

// Fields of a /proc stat line, field 1 (pid) at index 0 and the command name at index 1; the
// name may hold spaces and parentheses, so it runs to the last ')'. Empty when malformed.
std::vector<std::string> split_stat(std::string_view line);
std::vector<std::string> read_stat_fields(const std::string& path);
// Field `index` (0-based) as a number, 0 when missing.
std::uint64_t stat_number(const std::vector<std::string>& fields, std::size_t index);

// The value after "Key:" in a status text, trimmed; empty when absent.
std::string status_value(std::string_view status, std::string_view key);

}  // namespace ozm::minidump::proc
