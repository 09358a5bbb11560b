// The error types: message building and the constructors that record where they were raised.
#include "common/exceptions.h"

#include "common/format_wide.h"

#include <windows.h>

namespace ozm {

std::string to_narrow_silent(const std::wstring& text) noexcept {
    try {
        if (text.empty() || text.size() > 0x7fffffffu) {
            return {};
        }
        const int length = static_cast<int>(text.size());
        const int bytes =
            WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
        if (bytes <= 0) {
            return {};
        }
        std::string result(static_cast<std::size_t>(bytes), '\0');
        WideCharToMultiByte(CP_UTF8, 0, text.data(), length, result.data(), bytes, nullptr,
                            nullptr);
        return result;
    } catch (...) {
        return {};
    }
}

namespace exceptions {
namespace detail {

base::base(std::int32_t code, const char* format, std::va_list arguments) noexcept : code_(code) {
    assign(format, arguments);
}

base::base(std::int32_t code, const wchar_t* format, std::va_list arguments) noexcept
    : code_(code) {
    assign(format, arguments);
}

// A message that cannot be formatted (or memory that runs out) leaves the message empty: the
// exception must still be built, with its code, whatever happens to its text.
void base::assign(const char* format, std::va_list arguments) noexcept {
    try {
        message_ = format != nullptr ? vformat_message(format, arguments) : std::string();
    } catch (...) {
        message_.clear();
    }
}

void base::assign(const wchar_t* format, std::va_list arguments) noexcept {
    try {
        message_ =
            format != nullptr ? to_narrow_silent(vformat_wide(format, arguments)) : std::string();
    } catch (...) {
        message_.clear();
    }
}

}  // namespace detail

// The constructors are never inlined, so their return address is the place just after the
// expression that raised the object: that is the origin.
#define OZM_CALLER_ADDRESS \
    reinterpret_cast<std::uintptr_t>(__builtin_extract_return_addr(__builtin_return_address(0)))

#define OZM_FORMAT_INTO_BASE(format) \
    std::va_list arguments;          \
    va_start(arguments, format);     \
    assign(format, arguments);       \
    va_end(arguments);               \
    set_origin(OZM_CALLER_ADDRESS)

[[gnu::noinline]] error::error(std::int32_t code) noexcept : detail::base(code) {
    set_origin(OZM_CALLER_ADDRESS);
}

[[gnu::noinline]] error::error(const char* format, ...) noexcept : detail::base(-1) {
    OZM_FORMAT_INTO_BASE(format);
}

[[gnu::noinline]] error::error(std::int32_t code, const char* format, ...) noexcept
    : detail::base(code) {
    OZM_FORMAT_INTO_BASE(format);
}

[[gnu::noinline]] error::error(const wchar_t* format, ...) noexcept : detail::base(-1) {
    OZM_FORMAT_INTO_BASE(format);
}

[[gnu::noinline]] error::error(std::int32_t code, const wchar_t* format, ...) noexcept
    : detail::base(code) {
    OZM_FORMAT_INTO_BASE(format);
}

[[gnu::noinline]] fatal::fatal(const char* format, ...) noexcept : detail::base(-1) {
    OZM_FORMAT_INTO_BASE(format);
}

[[gnu::noinline]] fatal::fatal(std::int32_t code, const char* format, ...) noexcept
    : detail::base(code) {
    OZM_FORMAT_INTO_BASE(format);
}

[[gnu::noinline]] fatal::fatal(std::int32_t code, const wchar_t* format, ...) noexcept
    : detail::base(code) {
    OZM_FORMAT_INTO_BASE(format);
}

}  // namespace exceptions
}  // namespace ozm
