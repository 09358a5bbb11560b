// The immediate outputs of a logger: the debugger output (the platform's debug strings, which an
// attached debugger or a debug-output viewer shows) and a standard C stream chosen by the caller.
// Both get the same line, made once, ending in a single "\n"; the debugger output comes first.
// Each stream line is one fwrite followed by fflush, so lines of different threads never mix and
// every line is visible at once. Failures of either output are not reported.
#pragma once

#include "log/log_record.h"

#include <cstdio>

namespace ozm::log::detail {

// Writes `record` to the debugger output when its level is at least `debugger_level`, and then to
// `stream` (when not null) when its level is at least `stream_level`. Does nothing, not even
// format the line, when neither takes it.
void write_immediate(const LogRecord& record, LogLevel debugger_level, std::FILE* stream,
                     LogLevel stream_level) noexcept;

}  // namespace ozm::log::detail
