// UTF-8 conversion (code page 65001) with the documented Windows results.
#include "text.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <cwchar>

namespace ozm::platform {

namespace {

// Stands in for input that cannot be converted. It is also a valid character of its own, so
// finding it does not prove that the input was bad.
constexpr char32_t replacement = 0xFFFD;

bool is_continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// Decodes one code point at `p` (with `n` bytes left). Returns the bytes consumed; `cp` is the code
// point, or U+FFFD for a maximal invalid subpart.
std::size_t decode_one(const unsigned char* p, std::size_t n, char32_t& cp) {
    // Needs at least one byte. At least one is always consumed, which is what lets the calling
    // loop finish.
    const unsigned char b0 = p[0];
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t need = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    // The lead byte gives the number of continuation bytes and the top bits of the code point. C0
    // and C1 could only start overlong forms and are left to the last branch, as are stray
    // continuation bytes and F5 upwards.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) {
            low = 0xA0;  // no overlong forms
        } else if (b0 == 0xED) {
            high = 0x9F;  // no surrogates
        }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) {
            // Below 90 the value would be under U+10000 and belong in three bytes.
            low = 0x90;
        } else if (b0 == 0xF4) {
            high = 0x8F;  // nothing beyond U+10FFFF
        }
    } else {
        cp = replacement;
        return 1;
    }
    std::size_t used = 1;
    for (std::size_t i = 0; i < need; ++i) {
        // The input ends inside a sequence: the bytes seen so far become one replacement.
        if (used >= n) {
            cp = replacement;
            return used;
        }
        const unsigned char b = p[used];
        const bool ok = i == 0 ? (b >= low && b <= high) : is_continuation(b);
        // The offending byte is not consumed, since it may start a character itself. E2 82 41
        // gives one U+FFFD for the first two bytes, and the next call then returns "A".
        if (!ok) {
            cp = replacement;
            return used;
        }
        // Each continuation byte adds six bits. For E2 82 AC the value goes from 2 to 0x82 to
        // 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
        ++used;
    }
    return used;
}

// Calls `put(code point)` for each code point of UTF-8 input; returns whether any input was
// replaced by U+FFFD.
template <class Put>
bool for_each_from_utf8(const unsigned char* p, std::size_t left, Put put) {
    bool replaced = false;
    while (left > 0) {
        if (*p < 0x80) {  // the common case, without the general decoder
            put(static_cast<char32_t>(*p));
            ++p;
            --left;
            continue;
        }
        char32_t cp = 0;
        const std::size_t used = decode_one(p, left, cp);
        // EF BF BD is U+FFFD properly encoded in the input, so it does not count as a replacement.
        // Without this test, strict callers would reject valid text.
        if (cp == replacement && !(used == 3 && p[0] == 0xEF && p[1] == 0xBF && p[2] == 0xBD)) {
            replaced = true;
        }
        put(cp);
        p += used;
        left -= used;
    }
    return replaced;
}

// Calls `put(code point)` for each code point of wide input (surrogate pairs combined, invalid
// units replaced); returns whether any unit was replaced.
template <class Put>
bool for_each_from_wide(const wchar_t* text, std::size_t size, Put put) {
    bool replaced = false;
    for (std::size_t i = 0; i < size; ++i) {
        char32_t cp = static_cast<std::uint32_t>(text[i]);
        // A high surrogate in last place has no partner to look at and is caught as a lone one
        // below.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < size) {
            const auto next = static_cast<std::uint32_t>(text[i + 1]);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                // The extra increment then skips the low half.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            }
        }
        // What is still a surrogate here had no partner. The upper limit matters where wchar_t is
        // wider than 16 bits, and it also catches negative units, which became large in the
        // unsigned cast.
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            cp = replacement;
            replaced = true;
        }
        put(cp);
    }
    return replaced;
}

// Must agree with encode_at, because WideCharToMultiByte uses this length to decide whether a
// character fits before writing it.
std::size_t utf8_length(char32_t cp) {
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// Writes the UTF-8 form of `cp` at `out`; returns the byte after it.
char* encode_at(char32_t cp, char* out) {
    // The caller provides the room, up to four bytes, and a valid code point. U+20AC becomes E2 82
    // AC. No terminator is written.
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

}  // namespace

std::wstring wide_from_utf8(std::string_view text, bool* invalid) {
    std::wstring out;
    // Enough for the whole result, as each code point takes at least one input byte and adds one
    // wchar_t.
    out.reserve(text.size());
    const bool replaced =
        for_each_from_utf8(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                           [&](char32_t cp) { out += static_cast<wchar_t>(cp); });
    if (invalid != nullptr) {
        *invalid = replaced;
    }
    return out;
}

std::string utf8_from_wide(std::wstring_view text, bool* invalid) {
    std::string out;
    // Exact for ASCII; other text takes more bytes and lets the string grow.
    out.reserve(text.size());
    const bool replaced = for_each_from_wide(text.data(), text.size(), [&](char32_t cp) {
        // Four bytes hold the longest form encode_at can produce.
        char bytes[4];
        out.append(bytes, static_cast<std::size_t>(encode_at(cp, bytes) - bytes));
    });
    if (invalid != nullptr) {
        *invalid = replaced;
    }
    return out;
}

}  // namespace ozm::platform

using namespace ozm::platform;

extern "C" {

int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar) {
    // The checks run in a fixed order, code page, flags, then arguments, and the first that fails
    // decides the error code. A return of 0 always means failure, since empty input is refused
    // too.
    if (CodePage != CP_UTF8) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if ((dwFlags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS)) != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    if (lpMultiByteStr == nullptr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
        (lpWideCharStr == nullptr && cchWideChar > 0) ||
        static_cast<const void*>(lpMultiByteStr) == static_cast<const void*>(lpWideCharStr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the terminator is converted and counted as well, so "abc" returns 4. An explicit
    // length converts just those bytes and adds no terminator.
    const std::size_t length =
        cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<std::size_t>(cbMultiByte);
    const auto* input = reinterpret_cast<const unsigned char*>(lpMultiByteStr);
    // One pass: a size query only counts; a conversion writes while it counts, and a buffer that
    // turns out too small fails the call (what was written by then is not part of the result).
    std::size_t count = 0;
    const auto room = static_cast<std::size_t>(cchWideChar);
    const bool invalid = for_each_from_utf8(input, length, [&](char32_t cp) {
        // For a size query `room` is 0, so the null output pointer is never touched. With room for
        // 2 and input "abc", two units are written, the count still reaches 3 and the call fails
        // below.
        if (count < room) {
            lpWideCharStr[count] = static_cast<WCHAR>(cp);
        }
        ++count;
    });
    // Judged before the buffer size, so bad input is reported as such even if the buffer is also
    // too small. Without the flag, the replacements simply stay in the result.
    if (invalid && (dwFlags & MB_ERR_INVALID_CHARS) != 0) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    // The result is returned as an int, so a larger count could not be expressed.
    if (count > 0x7fffffffu) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (cchWideChar != 0 && count > room) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return static_cast<int>(count);
}

int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCCH lpDefaultChar,
                               LPBOOL lpUsedDefaultChar) {
    if (CodePage != CP_UTF8) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if ((dwFlags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    // Default-character arguments are refused, as Windows does for UTF-8; unconvertible units
    // become U+FFFD instead.
    if (lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr || lpWideCharStr == nullptr ||
        cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
        (lpMultiByteStr == nullptr && cbMultiByte > 0) ||
        static_cast<const void*>(lpMultiByteStr) == static_cast<const void*>(lpWideCharStr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // As in the other direction, -1 includes the terminator in the conversion and the count.
    const std::size_t length =
        cchWideChar == -1 ? std::wcslen(lpWideCharStr) + 1 : static_cast<std::size_t>(cchWideChar);
    std::size_t count = 0;
    const auto room = static_cast<std::size_t>(cbMultiByte);
    const bool invalid = for_each_from_wide(lpWideCharStr, length, [&](char32_t cp) {
        const std::size_t bytes = utf8_length(cp);
        // A character is written whole or not at all. With room for 4, a two-byte character
        // followed by a three-byte one writes only the first; the count becomes 5, so the call
        // fails below.
        if (count + bytes <= room) {
            encode_at(cp, lpMultiByteStr + count);
        }
        count += bytes;
    });
    if (invalid && (dwFlags & WC_ERR_INVALID_CHARS) != 0) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    if (count > 0x7fffffffu) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A buffer size of 0 asks only for the length, so there the count is the answer and not an
    // overflow.
    if (cbMultiByte != 0 && count > room) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return static_cast<int>(count);
}
}
