// LogRecord: one accepted log message, as a logger hands it to its outputs, and make_record, which
// builds it from a printf-style format. A record is made on the heap by the logging thread and
// never changed afterwards; whoever holds it (the pending queue, an output, the kept-record list)
// owns it.
//
//   auto record = ozm::log::make_record(level::info, facility, "%d files", count);
//   std::string line = ozm::log::format_line(*record);   // see line_format.h
#pragma once

#include "log/facility.h"
#include "log/log_level.h"

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>

namespace ozm::log {

struct LogRecord {
    LogLevel level = 0;
    Facility facility;
    std::string message;     // UTF-8, every "\r\n" already folded to "\n"
    std::uint64_t time = 0;  // 100-ns intervals since 1601-01-01, UTC
    std::uint32_t process_id = 0;
    std::uint32_t thread_id = 0;
};

// Replaces every "\r\n" in `text` by "\n", left to right.
void fold_line_ends(std::string& text);

// A new record stamped with the current system time, process and thread, whose message is
// `message` with its line ends folded. Raises only on memory exhaustion.
std::unique_ptr<LogRecord> make_text_record(LogLevel level, const Facility& facility,
                                            std::string message);

// A new record stamped with the current system time, process and thread, whose message is
// `format` formatted with `arguments` (wide arguments converted to UTF-8). Failures of the
// formatting (a wide argument that cannot be converted) are raised; memory exhaustion too.
std::unique_ptr<LogRecord> make_record(LogLevel level, const Facility& facility, const char* format,
                                       va_list arguments);
namespace detail {
std::unique_ptr<LogRecord> make_record_args(LogLevel level, const Facility& facility,
                                            const char* format, ...);
}
// The same with the arguments given directly (a template, so that no argument binds to the
// va_list form by a conversion).
template <class... Args>
std::unique_ptr<LogRecord> make_record(LogLevel level, const Facility& facility, const char* format,
                                       const Args&... arguments) {
    return detail::make_record_args(level, facility, format, arguments...);
}

}  // namespace ozm::log
