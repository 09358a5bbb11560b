// The error types of the system. Every failure below the tool's driver is raised as one of these:
// `ozm::exceptions::error` for failures a caller may handle (an operating-system call failed, a
// file is missing), `ozm::exceptions::fatal` for broken invariants and misuse. Both carry a UTF-8
// message and a signed 32-bit code (-1 when there is none); the driver turns the code into the
// exit code and the log shows the message (and the codes of nested causes).
//
//   throw ozm::exceptions::error(GetLastError(), "Cannot open %s", name);
//   throw ozm::exceptions::error(5, L"Cannot open %s", wide_name);   // wide %s takes wide text
//   std::throw_with_nested(ozm::exceptions::error(3, "Argument parsing failed"));
//
// Messages are formatted like printf (see format_wide.h for the conversions understood, which
// include the Windows size modifiers); a format that cannot be formatted gives an empty message and
// the exception is still built with its code.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <exception>
#include <string>

namespace ozm {

// Wide text to UTF-8 that never raises: invalid characters become U+FFFD, and a conversion that
// fails altogether gives the empty string. Used while an exception builds its message.
std::string to_narrow_silent(const std::wstring& text) noexcept;

namespace exceptions {
namespace detail {

// The root of the family; only its subtypes are raised. Copies keep message, origin and code.
class base : public std::exception {
  public:
    base(std::int32_t code, const char* format, std::va_list arguments) noexcept;
    base(std::int32_t code, const wchar_t* format, std::va_list arguments) noexcept;

    // The message, UTF-8; empty when none was given or formatting failed.
    const char* what() const noexcept override { return message_.c_str(); }
    // The operating-system error number, the tool's own code, an NTSTATUS, or -1 for none.
    std::int32_t code() const noexcept { return code_; }
    // The code address just after the constructor call that raised the object (0 if unknown).
    std::uintptr_t origin() const noexcept { return origin_; }

  protected:
    // An empty message with `code`; the subtypes then format their message into it.
    explicit base(std::int32_t code) noexcept : code_(code) {}
    void assign(const char* format, std::va_list arguments) noexcept;
    void assign(const wchar_t* format, std::va_list arguments) noexcept;
    void set_origin(std::uintptr_t origin) noexcept { origin_ = origin; }

  private:
    std::string message_;
    std::uintptr_t origin_ = 0;
    std::int32_t code_;
};

}  // namespace detail

// A failure that a caller may handle.
class error : public detail::base {
  public:
    // Only a code; the message is empty.
    explicit error(std::int32_t code) noexcept;
    // A formatted message; the code is -1.
    explicit error(const char* format, ...) noexcept;
    error(std::int32_t code, const char* format, ...) noexcept;
    explicit error(const wchar_t* format, ...) noexcept;
    error(std::int32_t code, const wchar_t* format, ...) noexcept;
};

// A broken invariant or a misuse of an interface.
class fatal : public detail::base {
  public:
    explicit fatal(const char* format, ...) noexcept;
    fatal(std::int32_t code, const char* format, ...) noexcept;
    fatal(std::int32_t code, const wchar_t* format, ...) noexcept;
};

// A library that a module interface wanted could not be loaded late. Raised by nothing in this
// system; the module interface catches it on its own and reports the module as unavailable.
class delay_load_failed : public error {
  public:
    using error::error;
    delay_load_failed() noexcept : error("Could not load a delay-loaded library") {}
};

}  // namespace exceptions

namespace mi {
// A module's imports could not be resolved.
class load_dll_imports_failed : public exceptions::error {
  public:
    load_dll_imports_failed() noexcept : error("Could not load dll imports") {}
};
}  // namespace mi

namespace lifetime {
// A lifetime object was used after its destruction.
class object_already_destroyed : public exceptions::error {
  public:
    object_already_destroyed() noexcept : error("Object was already destroyed") {}
};
// The creation of a lifetime object failed earlier.
class object_creation_error : public exceptions::error {
  public:
    object_creation_error() noexcept : error("Object creation failed") {}
};
}  // namespace lifetime

}  // namespace ozm
