// Private texts read back from log files are outside input: unscrambling any bytes either gives a
// text or raises ozm::exceptions::error, and scrambling then unscrambling gives the text back.
// The line layout is fed the same bytes as a record.
#include "common/exceptions.h"
#include "log/file_output.h"
#include "log/line_format.h"
#include "log/log_record.h"
#include "log/private_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    try {
        static_cast<void>(ozm::log::unscramble_private_text(input));
    } catch (const ozm::exceptions::error& e) {
        if (e.code() != 13) {
            std::abort();
        }
    }
    std::string folded = input;
    ozm::log::fold_line_ends(folded);
    if (ozm::log::unscramble_private_text(ozm::log::scramble_private_text(input)) != folded) {
        std::abort();
    }

    ozm::log::LogRecord record;
    if (size >= 24) {
        std::memcpy(&record.level, data, 4);
        std::memcpy(&record.time, data + 4, 8);
        std::memcpy(&record.process_id, data + 12, 4);
        std::memcpy(&record.thread_id, data + 16, 4);
        record.facility.assign(input.substr(20, 4));
        record.message = input.substr(24);
    }
    const std::string line = ozm::log::format_line(record);
    const std::string text = ozm::log::detail::file_text(record);
    if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) {
        std::abort();
    }
    if (line.size() >= text.size()) {
        std::abort();
    }
    return 0;
}
