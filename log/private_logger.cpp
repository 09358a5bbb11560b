/*
 * Formats a message, scrambles the text and passes it to `log_text`, in a narrow and a wide
 * variant. Each method asks `accepts` first, so a rejected message is neither formatted nor
 * scrambled. Wide text is narrowed before scrambling, because the scrambler works on bytes.
 */
#include "log/private_logger.h"

#include "common/format_wide.h"
#include "common/text.h"
#include "log/describe_exception.h"
#include "log/private_text.h"

namespace ozm::log {

void PrivateLogger::Log(LogLevel level, const Facility& facility, const char* format,
                        va_list arguments) {
    if (!accepts(level)) {
        return;
    }
    log_text(level, facility, scramble_private_text(vformat_message(format, arguments)));
}

void PrivateLogger::LogW(LogLevel level, const Facility& facility, const wchar_t* format,
                         va_list arguments) {
    if (!accepts(level)) {
        return;
    }
    log_text(level, facility, scramble_private_text(to_narrow(vformat_wide(format, arguments))));
}

void PrivateLogger::LogException(LogLevel level, const Facility& facility,
                                 const std::exception& exception, const char* format,
                                 va_list arguments) {
    if (!accepts(level)) {
        return;
    }
    log_text(level, facility, scramble_private_text(vformat_message(format, arguments)));
    // The description goes through "%s" as an argument, so a percent sign inside it is not read as
    // a format. Calling `Log` rather than `log_text` scrambles it too, as a second record after
    // the message.
    Log(level, facility, "%s", describe_exception(exception).c_str());
}

void PrivateLogger::LogExceptionW(LogLevel level, const Facility& facility,
                                  const std::exception& exception, const wchar_t* format,
                                  va_list arguments) {
    if (!accepts(level)) {
        return;
    }
    log_text(level, facility, scramble_private_text(to_narrow(vformat_wide(format, arguments))));
    Log(level, facility, "%s", describe_exception(exception).c_str());
}

}  // namespace ozm::log
