// LogStream: builds one log record from streamed pieces and hands it to its logger when it goes
// out of scope. Pieces are wide text (converted to UTF-8), narrow text and 32- or 64-bit integers
// (decimal). A builder without a logger collects nothing and emits nothing.
//
//   logger->Stream(level::notice, facility) << L"Dump of " << pid << " written to " << path;
//   // one record, emitted at the end of the statement
//
// With an exception set, the record also describes it (see describe_exception.h). A failure while
// a piece is appended or while the record is emitted is swallowed; that piece or record is lost.
#pragma once

#include "log/facility.h"
#include "log/log_level.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace ozm::log {

class ILogger;

class LogStream {
  public:
    LogStream(std::shared_ptr<ILogger> logger, LogLevel level, const Facility& facility) noexcept;
    LogStream(LogStream&& other) noexcept;
    LogStream& operator=(LogStream&&) = delete;
    LogStream(const LogStream&) = delete;
    LogStream& operator=(const LogStream&) = delete;
    // Emits the collected text, once, when a logger is held.
    ~LogStream();

    LogStream& operator<<(const wchar_t* text) noexcept;
    LogStream& operator<<(const std::wstring& text) noexcept;
    LogStream& operator<<(const char* text) noexcept;
    LogStream& operator<<(std::string_view text) noexcept;
    LogStream& operator<<(const std::string& text) noexcept {
        return *this << std::string_view(text);
    }
    LogStream& operator<<(std::int32_t value) noexcept { return append_integer(value); }
    LogStream& operator<<(std::int64_t value) noexcept { return append_integer(value); }
    // Other integer types (unsigned ids, long long) print in decimal as well; characters and
    // booleans are not integers here.
    template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
             !std::is_same_v<T, wchar_t> && !std::is_same_v<T, std::int32_t> &&
             !std::is_same_v<T, std::int64_t>) LogStream&
    operator<<(T value) noexcept {
        return append_integer(value);
    }

    // Makes the record describe `exception` as well; it must outlive the builder.
    LogStream& exception(const std::exception& exception) noexcept;

    bool has_logger() const noexcept { return logger_ != nullptr; }
    LogLevel level() const noexcept { return level_; }

  private:
    template <class T>
    LogStream& append_integer(T value) noexcept {
        if (logger_ != nullptr) {
            try {
                text_ << +value;
            } catch (...) {
            }
        }
        return *this;
    }

    std::shared_ptr<ILogger> logger_;
    LogLevel level_;
    Facility facility_;
    const std::exception* exception_ = nullptr;
    std::ostringstream text_;
};

}  // namespace ozm::log
