// The text of a log record: format_line makes the line that every output writes (without its line
// end), record_row the six columns in which a logger hands out the records it keeps.
//
//   [2018-05-07 09:03:04.005] [info   ] [dump       ] [ 4321:   87] Virivadove is arming.
//
// The header (UTC time, level, facility, process and thread id) ends with one blank; its width N
// is 64 while the ids have at most five digits. Every further line of a multi-line message is
// indented by N blanks, so it starts under the first character of the message.
#pragma once

#include "log/log_record.h"

#include <array>
#include <string>
#include <vector>

namespace ozm::log {

// The line for `record`, without a line end; the empty line when it cannot be made (the time
// cannot be converted, memory runs out). Never raises.
std::string format_line(const LogRecord& record) noexcept;

// One kept record as six wide columns: time "YYYY-MM-DD hh:mm:ss.mmm" (UTC), level name (empty
// outside 0 to 5), facility, process id, thread id (decimal) and the message.
using LogRow = std::array<std::wstring, 6>;
using LogHistory = std::vector<LogRow>;
LogRow record_row(const LogRecord& record);

// Replaces every "\n" of `text`, from position `from` on, by "\n" followed by `indent` blanks.
void indent_continuation_lines(std::string& text, std::size_t indent, std::size_t from = 0);

}  // namespace ozm::log
