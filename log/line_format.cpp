/*
 * Turns a record into text in two forms that share the time conversion. format_line builds the
 * padded header in a fixed buffer, appends the message and indents its further lines by the
 * header's actual width; record_row returns the same fields as separate, unpadded columns. They
 * differ on failure: the first answers with an empty line, the second raises.
 */
#include "log/line_format.h"

#include "common/exceptions.h"
#include "common/text.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace ozm::log {
namespace {

// Splits the 64-bit time into the two 32-bit halves of a FILETIME. When it returns false, `fields`
// may be unset and must not be read; the last-error code tells why.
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
    // With indent 2, "a\nb" grows from 3 to 5 bytes and ends as "a\n  b".
    text.resize(text.size() + breaks * indent);
    std::size_t out = text.size();
    // The write position stays ahead of the read position by `indent` for each break still to
    // come, so no unread byte is overwritten. After the first break is handled the two meet, and
    // the text before it is already in place.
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

namespace {

// The header "[%04hu-%02hu-%02hu %02hu:%02hu:%02hu.%03hu] [%-7s] [%-11s] [%5lu:%5lu] ", written
// without printf: it is made for every record of every output.
class header_writer {
  public:
    // The view points into this object and must not outlive it.
    std::string_view text() const noexcept { return std::string_view(data_, size_); }

    // Nothing here checks the capacity; the buffer must hold the longest header. Seven five-digit
    // time fields, a 7-byte level, an 11-byte facility, two ten-digit ids and the punctuation make
    // 92 bytes of the 128.
    void put(char c) noexcept { data_[size_++] = c; }
    void put(std::string_view text) noexcept {
        std::memcpy(data_ + size_, text.data(), text.size());
        size_ += text.size();
    }
    // Decimal, right-aligned in `width` columns filled with `fill`; longer numbers widen.
    void put_number(unsigned long value, std::size_t width, char fill) noexcept {
        char digits[24];
        std::size_t count = 0;
        // Digits come out lowest first and are written back in reverse: 87 in width 5 gives three
        // blanks, then "87". Testing at the end lets zero print as "0".
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        for (std::size_t i = count; i < width; ++i) {
            put(fill);
        }
        while (count > 0) {
            put(digits[--count]);
        }
    }
    // Left-aligned in `width` columns filled with blanks; longer texts widen.
    void put_left(std::string_view text, std::size_t width) noexcept {
        put(text);
        for (std::size_t i = text.size(); i < width; ++i) {
            put(' ');
        }
    }

  private:
    // The longest header: five-digit calendar fields, an 11-byte facility, ten-digit ids.
    char data_[128];
    std::size_t size_ = 0;
};

}  // namespace

std::string format_line(const LogRecord& record) noexcept {
    try {
        SYSTEMTIME t;
        if (!calendar_time(record.time, t)) {
            return std::string();
        }
        header_writer header;
        header.put('[');
        header.put_number(t.wYear, 4, '0');
        header.put('-');
        header.put_number(t.wMonth, 2, '0');
        header.put('-');
        header.put_number(t.wDay, 2, '0');
        header.put(' ');
        header.put_number(t.wHour, 2, '0');
        header.put(':');
        header.put_number(t.wMinute, 2, '0');
        header.put(':');
        header.put_number(t.wSecond, 2, '0');
        header.put('.');
        header.put_number(t.wMilliseconds, 3, '0');
        header.put("] [");
        header.put_left(level_name(record.level), 7);
        header.put("] [");
        header.put_left(record.facility.view(), 11);
        header.put("] [");
        header.put_number(record.process_id, 5, ' ');
        header.put(':');
        header.put_number(record.thread_id, 5, ' ');
        header.put("] ");

        const std::string_view head = header.text();
        std::string line;
        line.reserve(head.size() + record.message.size());
        line.append(head);
        line += record.message;
        // Uses the measured width: a six-digit process id makes the header 65 wide instead of 64,
        // and the further lines follow it.
        indent_continuation_lines(line, head.size());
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
    // At most seven five-digit fields and six separators, 41 characters, so the buffer is ample.
    std::snprintf(time, sizeof time, "%04hu-%02hu-%02hu %02hu:%02hu:%02hu.%03hu", t.wYear, t.wMonth,
                  t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
    // The facility is copied into a string first because a view need not end in a zero. Line
    // breaks in the message stay as they are, without indentation.
    return LogRow{to_wide(time),
                  to_wide(level_name(record.level)),
                  to_wide(std::string(record.facility.view()).c_str()),
                  std::to_wstring(record.process_id),
                  std::to_wstring(record.thread_id),
                  to_wide(record.message.c_str())};
}

}  // namespace ozm::log
