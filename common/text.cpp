// Wide text <-> UTF-8 through the platform's conversion calls (code page 65001, flags 0).
#include "common/text.h"

#include "common/exceptions.h"

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <gsl/narrow>

namespace ozm {

// Converts in two passes: the first call only measures, the second fills a string of exactly that
// size.
template <>
std::string to_narrow<wchar_t>(const wchar_t* text, std::size_t length) {
    if (text == nullptr) {
        // The default length, text_all, is non-zero too, so a null pointer passed without a length
        // raises.
        if (length != 0) {
            throw exceptions::fatal("to_narrow<wchar_t> invalid arguments");
        }
        return {};
    }
    // Resolved before the narrowing below, which would throw on text_all.
    if (length == text_all) {
        length = std::wcslen(text);
    }
    // The platform call rejects a zero count, so empty text must return here or it would raise.
    if (length == 0) {
        return {};
    }
    const int count = gsl::narrow<int>(length);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, count, nullptr, 0, nullptr, nullptr);
    if (bytes == 0) {
        throw exceptions::error(static_cast<std::int32_t>(GetLastError()),
                                "to_narrow<wchar_t>::WideCharToMultiByte");
    }
    std::string result(static_cast<std::size_t>(bytes), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, text, count, result.data(), bytes, nullptr, nullptr) == 0) {
        throw exceptions::error(static_cast<std::int32_t>(GetLastError()),
                                "to_narrow<wchar_t>::WideCharToMultiByte");
    }
    return result;
}

// Mirrors to_narrow, but takes no length, so text stops at the first zero byte.
template <>
std::wstring to_wide<char>(const char* text) {
    if (text == nullptr) {
        throw exceptions::fatal("to_wide<char> invalid arguments");
    }
    const std::size_t length = std::strlen(text);
    if (length == 0) {
        return {};
    }
    // Counts bytes, not characters; gsl::narrow throws its own exception type beyond int's range.
    const int count = gsl::narrow<int>(length);
    const int characters = MultiByteToWideChar(CP_UTF8, 0, text, count, nullptr, 0);
    if (characters == 0) {
        throw exceptions::error(static_cast<std::int32_t>(GetLastError()),
                                "to_wide<char>::MultiByteToWideChar");
    }
    std::wstring result(static_cast<std::size_t>(characters), L'\0');
    if (MultiByteToWideChar(CP_UTF8, 0, text, count, result.data(), characters) == 0) {
        throw exceptions::error(static_cast<std::int32_t>(GetLastError()),
                                "to_wide<char>::MultiByteToWideChar");
    }
    return result;
}

}  // namespace ozm
