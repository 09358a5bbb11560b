// Conversion between wide text and UTF-8, always UTF-8 whatever the process's locale or code page,
// so text survives the round trip. Invalid input (an unpaired surrogate, a malformed UTF-8 byte) is
// not a failure: it becomes the replacement character U+FFFD.
//
//   std::string utf8 = ozm::to_narrow(L"caf\u00e9");       // "caf\xc3\xa9"
//   std::string part = ozm::to_narrow(buffer, 3);          // the first 3 characters only
//   std::wstring back = ozm::to_wide(utf8.c_str());
//
// Failures: a null pointer with a non-zero length raises ozm::exceptions::fatal
// ("to_narrow<wchar_t> invalid arguments" / "to_wide<char> invalid arguments"); a platform
// conversion that fails raises ozm::exceptions::error with the last-error code.
#pragma once

#include <cstddef>
#include <string>

namespace ozm {

// The length value meaning "every character up to the first zero".
inline constexpr std::size_t text_all = static_cast<std::size_t>(-1);

template <class Char>
std::string to_narrow(const Char* text, std::size_t length = text_all);

// `length` characters of `text` (embedded zeros included), or all up to the first zero. A null
// pointer with length 0 gives the empty string.
template <>
std::string to_narrow<wchar_t>(const wchar_t* text, std::size_t length);

// The whole string, embedded zeros included.
template <class Char>
std::string to_narrow(const std::basic_string<Char>& text) {
    return to_narrow<Char>(text.data(), text.size());
}

template <class Char>
std::wstring to_wide(const Char* text);

// A zero-terminated UTF-8 text as wide text.
template <>
std::wstring to_wide<char>(const char* text);

}  // namespace ozm
