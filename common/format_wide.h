// printf-style formatting of the system's own formats, the same on every target.
//
//   std::wstring w = ozm::format_wide(L"%s has %I64u bytes", name, size);  // wide %s: wide text
//   std::string  n = ozm::format_message("%ls: %d", wide_name, 5);         // UTF-8 result
//
// Both follow the Windows conventions, which the formats of the system are written in:
// - size modifiers "hh", "h", "l", "ll", "w", "I64", "I32", "I", "j", "L", "t", "z"; "l" on an
//   integer is 32 bits (as a Windows long), "I" and "z" are pointer-sized, "I64" and "ll" 64 bits;
// - in a narrow format, "%S", "%ls", "%ws", "%C", "%lc", "%wc" take wide text, converted to
//   UTF-8, and "%wZ" a UNICODE_STRING; "%s" and "%c" take narrow text;
// - in a wide format, "%s", "%ls", "%ws", "%c" take wide text and "%S", "%hs", "%C", "%hc" narrow
//   UTF-8 text; "%wZ" a UNICODE_STRING;
// - a null string prints "(null)"; "%p" prints 16 upper-case hexadecimal digits.
// The arguments are read one conversion at a time, each with the type its conversion names.
// "%n", an unknown conversion letter or a dangling "%" makes the whole result empty, as does a
// result of length 0. A wide argument that cannot be converted raises ozm::exceptions::error.
//
// Pass a va_list to vformat_wide / vformat_message, never to the variadic forms.
#pragma once

#include <cstdarg>
#include <string>
#include <type_traits>
#include <utility>

namespace ozm {

// Formats a wide format with the arguments of `arguments` (the caller's list is not consumed).
std::wstring vformat_wide(const wchar_t* format, std::va_list arguments);
// Formats a narrow format; wide arguments are converted to UTF-8.
std::string vformat_message(const char* format, std::va_list arguments);

namespace detail {
std::wstring format_wide_args(const wchar_t* format, ...);
std::string format_message_args(const char* format, ...);

// What a va_list argument turns into when passed on; where that is a plain char* it cannot be told
// from a string, so the check below is off there.
using passed_va_list = decltype(+std::declval<std::va_list&>());
template <class T>
constexpr bool is_va_list_v =
    std::is_same_v<std::decay_t<T>, passed_va_list> && !std::is_same_v<passed_va_list, char*>;
}  // namespace detail

// Formats a wide format with its arguments into a new wide string.
template <class... Args>
std::wstring format_wide(const wchar_t* format, Args... arguments) {
    static_assert(!(detail::is_va_list_v<Args> || ...), "pass a va_list to vformat_wide");
    return detail::format_wide_args(format, arguments...);
}

// Formats a narrow format with its arguments into a new UTF-8 string.
template <class... Args>
std::string format_message(const char* format, Args... arguments) {
    static_assert(!(detail::is_va_list_v<Args> || ...), "pass a va_list to vformat_message");
    return detail::format_message_args(format, arguments...);
}

}  // namespace ozm
