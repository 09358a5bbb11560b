// ozm::log::ILogger: the logging interface that every part of the system logs through. Loggers
// are made by the log module (log_module.h) and always owned through shared pointers.
//
//   std::shared_ptr<ILogger> logger = ozm::log::default_logger();
//   logger->LogW(level::info, facility, L"Writing %s", path.c_str());
//   logger->LogException(level::error, facility, e, "Dump %d failed", attempt);
//   logger->Stream(level::notice, facility) << L"pid " << pid;
//
// The four message operations take a C argument list; each has a variadic companion of the same
// name that takes the arguments directly, which is what callers normally use. A message that no
// output takes is dropped before anything is formatted. The message operations never let a
// failure derived from std::exception escape. Setters raise ozm::exceptions::error with code 87
// for a level out of range and keep the old value.
#pragma once

#include "lifetime/module.h"
#include "log/facility.h"
#include "log/line_format.h"
#include "log/log_level.h"
#include "log/log_stream.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <exception>

namespace ozm::log {

class ILogger : public virtual mi::IExportable {
  public:
    // A builder of one record at `level` under `facility`, bound to this logger.
    virtual LogStream Stream(LogLevel level, const Facility& facility) = 0;
    // The message followed by the description of `exception`, as one record.
    virtual void LogExceptionW(LogLevel level, const Facility& facility,
                               const std::exception& exception, const wchar_t* format,
                               va_list arguments) = 0;
    virtual void LogException(LogLevel level, const Facility& facility,
                              const std::exception& exception, const char* format,
                              va_list arguments) = 0;
    // A wide format; "%s" takes wide text in it.
    virtual void LogW(LogLevel level, const Facility& facility, const wchar_t* format,
                      va_list arguments) = 0;
    // A narrow format; "%ls", "%S", "%ws" take wide text and are converted to UTF-8.
    virtual void Log(LogLevel level, const Facility& facility, const char* format,
                     va_list arguments) = 0;
    // Records at this level and above that reach the file side are kept in memory (6: none).
    virtual void SetHistoryLevel(LogLevel level) = 0;
    // Records at this level and above go to the debugger output (6: none).
    virtual void SetDebuggerLevel(LogLevel level) = 0;
    virtual LogLevel GetFileLevel() = 0;
    // Records at this level and above are written to the file (0 to 5).
    virtual void SetFileLevel(LogLevel level) = 0;
    // Records at this level and above are flushed to the device after writing (6: never).
    virtual void SetFlushLevel(LogLevel level) = 0;
    // Opens (or creates) the log file; see logger.h. Reports nothing, even on failure.
    virtual void OpenFile(const wchar_t* path, std::int64_t max_size, LogLevel file_level) = 0;
    // Writes records at `level` and above to `stream` as well; null ends the stream output. The
    // caller keeps the stream open while it is set.
    virtual void SetStream(std::FILE* stream, LogLevel level) = 0;
    // The kept records, oldest first, as rows.
    virtual LogHistory GetHistory() = 0;
    // From now on a worker thread of the logger writes every record.
    virtual void StartAsyncWriting() = 0;

    // Variadic companions of the four message operations. They are templates so that a call
    // with arguments never binds to the argument-list form by a conversion (where va_list is
    // char*, a string literal would). Only an argument that is exactly a va_list selects that
    // form; on such targets that includes a lone non-const char*, so pass text as const char*.
    template <class... Args>
    void LogExceptionW(LogLevel level, const Facility& facility, const std::exception& exception,
                       const wchar_t* format, const Args&... arguments) {
        log_exception_wide_args(level, facility, exception, format, arguments...);
    }
    template <class... Args>
    void LogException(LogLevel level, const Facility& facility, const std::exception& exception,
                      const char* format, const Args&... arguments) {
        log_exception_args(level, facility, exception, format, arguments...);
    }
    template <class... Args>
    void LogW(LogLevel level, const Facility& facility, const wchar_t* format,
              const Args&... arguments) {
        log_wide_args(level, facility, format, arguments...);
    }
    template <class... Args>
    void Log(LogLevel level, const Facility& facility, const char* format,
             const Args&... arguments) {
        log_args(level, facility, format, arguments...);
    }

  private:
    // Pack the arguments into an argument list and call the operation.
    void log_exception_wide_args(LogLevel level, const Facility& facility,
                                 const std::exception& exception, const wchar_t* format, ...);
    void log_exception_args(LogLevel level, const Facility& facility,
                            const std::exception& exception, const char* format, ...);
    void log_wide_args(LogLevel level, const Facility& facility, const wchar_t* format, ...);
    void log_args(LogLevel level, const Facility& facility, const char* format, ...);
};

}  // namespace ozm::log
