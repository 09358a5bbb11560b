/*
 * Turns a level, a facility and a message into a heap record. The format-based functions differ
 * only in how their arguments arrive, and both end in make_text_record, which stamps and folds.
 * The stamping happens on the calling thread, so the time and thread id stay those of the logging
 * call even when another thread writes the record later.
 */
#include "log/log_record.h"

#include "common/format_wide.h"

#include <windows.h>

namespace ozm::log {

// Compacts in place: `out` never passes `in`, so no unread character is overwritten. "a\r\nb"
// starts at 1, skips the '\r', moves '\n' to 1 and 'b' to 2, and is cut to length 3. A lone '\r'
// stays.
void fold_line_ends(std::string& text) {
    std::size_t at = text.find("\r\n");
    if (at == std::string::npos) {
        return;
    }
    std::size_t out = at;
    for (std::size_t in = at; in < text.size(); ++in) {
        if (text[in] == '\r' && in + 1 < text.size() && text[in + 1] == '\n') {
            continue;  // the '\n' that follows is kept
        }
        text[out++] = text[in];
    }
    text.resize(out);
}

std::unique_ptr<LogRecord> make_text_record(LogLevel level, const Facility& facility,
                                            std::string message) {
    auto record = std::make_unique<LogRecord>();
    record->level = level;
    record->facility = facility;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. High 1 and low 5 give 4294967301.
    record->time = (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
    record->process_id = GetCurrentProcessId();
    record->thread_id = GetCurrentThreadId();
    record->message = std::move(message);
    fold_line_ends(record->message);
    return record;
}

std::unique_ptr<LogRecord> make_record(LogLevel level, const Facility& facility, const char* format,
                                       va_list arguments) {
    return make_text_record(level, facility, vformat_message(format, arguments));
}

std::unique_ptr<LogRecord> detail::make_record_args(LogLevel level, const Facility& facility,
                                                    const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // Ends the argument list on every way out, including an exception raised while formatting.
    struct end_list {
        va_list& list;
        ~end_list() { va_end(list); }
    } end{arguments};
    return make_record(level, facility, format, arguments);
}

}  // namespace ozm::log
