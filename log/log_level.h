// LogLevel: the severity of a log message, a signed 32-bit number. The named levels run from
// debug (0) to fatal (5); `off` (6) is only ever an output threshold and means that the output
// takes nothing. A message may carry any number: one outside 0 to 5 prints with an empty name.
//
//   logger->Log(ozm::log::level::info, facility, "Started %d workers", count);
//   level_name(ozm::log::level::warning);  // "warning"
#pragma once

#include <cstdint>

namespace ozm::log {

using LogLevel = std::int32_t;

namespace level {
inline constexpr LogLevel debug = 0;
inline constexpr LogLevel info = 1;
inline constexpr LogLevel notice = 2;
inline constexpr LogLevel warning = 3;
inline constexpr LogLevel error = 4;
inline constexpr LogLevel fatal = 5;
inline constexpr LogLevel off = 6;  // as a threshold: no named level reaches it
}  // namespace level

// The name printed in a line for `value`: "debug" to "fatal", the empty text for anything else.
constexpr const char* level_name(LogLevel value) noexcept {
    constexpr const char* names[] = {"debug", "info", "notice", "warning", "error", "fatal"};
    return value >= 0 && value <= level::fatal ? names[value] : "";
}

// Whether `value` is a threshold a setter accepts: 0 to 6, or 0 to 5 when `allow_off` is false.
constexpr bool valid_threshold(LogLevel value, bool allow_off = true) noexcept {
    return value >= 0 && value <= (allow_off ? level::off : level::fatal);
}

}  // namespace ozm::log
