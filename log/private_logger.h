// ozm::log::PrivateLogger: a logger whose message texts are scrambled (private_text.h) before they
// become records, so that they do not appear in clear in its outputs. Headers (time, level,
// facility, ids) stay readable; everything else is the Logger. A message with an exception
// becomes two scrambled records: the message, then the exception's description.
//
//   std::shared_ptr<ILogger> secret = log_module->CreatePrivateLogger();
//   secret->Log(level::info, facility, "token %s", token);   // "... ~q83hZ0..."
//
// Unlike a plain logger, a failure while the text is formatted or scrambled (memory exhaustion)
// reaches the caller; failures from the record on are swallowed as in Logger.
#pragma once

#include "log/logger.h"

namespace ozm::log {

class PrivateLogger : public Logger {
  public:
    void LogExceptionW(LogLevel level, const Facility& facility, const std::exception& exception,
                       const wchar_t* format, va_list arguments) override;
    void LogException(LogLevel level, const Facility& facility, const std::exception& exception,
                      const char* format, va_list arguments) override;
    void LogW(LogLevel level, const Facility& facility, const wchar_t* format,
              va_list arguments) override;
    void Log(LogLevel level, const Facility& facility, const char* format,
             va_list arguments) override;
    using Logger::Log;
    using Logger::LogException;
    using Logger::LogExceptionW;
    using Logger::LogW;
};

}  // namespace ozm::log
