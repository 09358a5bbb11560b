/*
 * Collects streamed pieces in a string stream and emits them as a single record from the
 * destructor. The logger pointer doubles as the on switch: while it is null, appends do nothing
 * and the destructor stays silent.
 */
#include "log/log_stream.h"

#include "common/text.h"
#include "log/ilogger.h"

namespace ozm::log {

LogStream::LogStream(std::shared_ptr<ILogger> logger, LogLevel level,
                     const Facility& facility) noexcept
    : logger_(std::move(logger)), level_(level), facility_(facility) {}

// Moving the shared pointer leaves `other` without a logger, so only the new builder emits the
// text.
LogStream::LogStream(LogStream&& other) noexcept
    : logger_(std::move(other.logger_)),
      level_(other.level_),
      facility_(other.facility_),
      exception_(other.exception_),
      text_(std::move(other.text_)) {}

LogStream::~LogStream() {
    if (logger_ == nullptr) {
        return;
    }
    try {
        const std::string text = text_.str();
        if (exception_ != nullptr) {
            // The collected text goes in as an argument, not as the format, so a '%' inside it is
            // not read as a conversion.
            logger_->LogException(level_, facility_, *exception_, "%s", text.c_str());
        } else {
            logger_->Log(level_, facility_, "%s", text.c_str());
        }
    } catch (...) {
        // Nothing may leave a destructor; a lost record is all that happens.
    }
}

LogStream& LogStream::operator<<(const wchar_t* text) noexcept {
    if (logger_ != nullptr && text != nullptr) {
        try {
            text_ << to_narrow(text);
        } catch (const std::exception&) {
        }
    }
    return *this;
}

LogStream& LogStream::operator<<(const std::wstring& text) noexcept {
    if (logger_ != nullptr) {
        try {
            text_ << to_narrow(text);
        } catch (const std::exception&) {
        }
    }
    return *this;
}

LogStream& LogStream::operator<<(const char* text) noexcept {
    // Null is caught here because building a string_view from a null pointer is undefined.
    return text == nullptr ? *this : *this << std::string_view(text);
}

LogStream& LogStream::operator<<(std::string_view text) noexcept {
    if (logger_ != nullptr) {
        try {
            text_ << text;
        } catch (const std::exception&) {
        }
    }
    return *this;
}

LogStream& LogStream::exception(const std::exception& exception) noexcept {
    // Only the address is kept, and it is first read in the destructor. A second call replaces the
    // first exception.
    exception_ = &exception;
    return *this;
}

}  // namespace ozm::log
