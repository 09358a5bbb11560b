/*
 * Chooses the outputs that take a record, then formats it once and hands the same text to both.
 */
#include "log/immediate_output.h"

#include "log/line_format.h"

#include <windows.h>

namespace ozm::log::detail {

void write_immediate(const LogRecord& record, LogLevel debugger_level, std::FILE* stream,
                     LogLevel stream_level) noexcept {
    const bool to_debugger = record.level >= debugger_level;
    const bool to_stream = stream != nullptr && record.level >= stream_level;
    if (!to_debugger && !to_stream) {
        return;
    }
    std::string line;
    try {
        line = format_line(record);
        line += '\n';
    } catch (...) {
        line.clear();  // out of memory: the bare line end below still marks the record
    }
    // The literal needs no memory, so it works after a failed allocation.
    const char* text = line.empty() ? "\n" : line.c_str();
    const std::size_t length = line.empty() ? 1 : line.size();
    if (to_debugger) {
        OutputDebugStringA(text);
    }
    if (to_stream) {
        // The explicit length writes a message with a zero byte in full, whereas
        // OutputDebugStringA stops at that byte.
        std::fwrite(text, 1, length, stream);
        std::fflush(stream);
    }
}

}  // namespace ozm::log::detail
