#include "log/line_format.h"

#include "common/exceptions.h"
#include "common/text.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

namespace ozm::log {
namespace {

bool calendar_time(std::uint64_t time, SYSTEMTIME& fields) noexcept {
    FILETIME file_time;
    file_time.dwLowDateTime = static_cast<DWORD>(time & 0xffffffffu);
    file_time.dwHighDateTime = static_cast<DWORD>(time >> 32);
    return FileTimeToSystemTime(&file_time, &fields) != FALSE;
}

}  // namespace

void indent_continuation_lines(std::string& text, std::size_t indent, std::size_t from) {
    std::size_t breaks = 0;
    for (std::size_t i = text.find('\n', from); i != std::string::npos;
         i = text.find('\n', i + 1)) {
        ++breaks;
    }
    if (breaks == 0) {
        return;
    }
    // Widen once and move the text back to front, so a message of many lines costs one pass.
    std::size_t in = text.size();
    text.resize(text.size() + breaks * indent);
    std::size_t out = text.size();
    while (breaks > 0) {
        --in;
        if (text[in] == '\n') {
            out -= indent;
            std::fill_n(text.begin() + static_cast<std::ptrdiff_t>(out), indent, ' ');
            text[--out] = '\n';
            --breaks;
        } else {
            text[--out] = text[in];
        }
    }
}

std::string format_line(const LogRecord& record) noexcept {
    try {
        SYSTEMTIME t;
        if (!calendar_time(record.time, t)) {
            return std::string();
        }
        char header[160];
        const int width =
            std::snprintf(header, sizeof header,
                          "[%04hu-%02hu-%02hu %02hu:%02hu:%02hu.%03hu] [%-7s] [%-11s] [%5lu:%5lu] ",
                          t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds,
                          level_name(record.level), record.facility.c_str(),
                          static_cast<unsigned long>(record.process_id),
                          static_cast<unsigned long>(record.thread_id));
        if (width <= 0 || static_cast<std::size_t>(width) >= sizeof header) {
            return std::string();
        }
        std::string line;
        line.reserve(static_cast<std::size_t>(width) + record.message.size());
        line.append(header, static_cast<std::size_t>(width));
        line += record.message;
        indent_continuation_lines(line, static_cast<std::size_t>(width));
        return line;
    } catch (...) {
        return std::string();
    }
}

LogRow record_row(const LogRecord& record) {
    SYSTEMTIME t;
    if (!calendar_time(record.time, t)) {
        throw exceptions::error(static_cast<std::int32_t>(GetLastError()),
                                "Cannot convert the record time");
    }
    char time[64];
    std::snprintf(time, sizeof time, "%04hu-%02hu-%02hu %02hu:%02hu:%02hu.%03hu", t.wYear, t.wMonth,
                  t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
    return LogRow{to_wide(time),
                  to_wide(level_name(record.level)),
                  to_wide(record.facility.c_str()),
                  std::to_wstring(record.process_id),
                  std::to_wstring(record.thread_id),
                  to_wide(record.message.c_str())};
}

}  // namespace ozm::log
