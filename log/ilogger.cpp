/*
 * Packs the arguments of the variadic companions into a va_list and passes them to the virtual
 * operation of the same kind. Passing an exact va_list selects the virtual overload; choosing the
 * template would lead back here without end.
 */
#include "log/ilogger.h"

namespace ozm::log {
namespace {

// Ends an argument list however the call that uses it is left.
struct list_end {
    // A reference, so the list must be started before this object is made and must outlive it.
    va_list& list;
    ~list_end() { va_end(list); }
};

}  // namespace

void ILogger::log_exception_wide_args(LogLevel level, const Facility& facility,
                                      const std::exception& exception, const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // Declared after va_start, so va_end also runs when the operation throws.
    list_end end{arguments};
    LogExceptionW(level, facility, exception, format, arguments);
}

void ILogger::log_exception_args(LogLevel level, const Facility& facility,
                                 const std::exception& exception, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    list_end end{arguments};
    LogException(level, facility, exception, format, arguments);
}

void ILogger::log_wide_args(LogLevel level, const Facility& facility, const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    list_end end{arguments};
    LogW(level, facility, format, arguments);
}

void ILogger::log_args(LogLevel level, const Facility& facility, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    list_end end{arguments};
    Log(level, facility, format, arguments);
}

}  // namespace ozm::log
