// ExpandEnvironmentStringsW and GetWindowsDirectoryW, and the layer's host text conversion.
#include "environment.h"

#include <windows.h>

#include <platform/testing_shell.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

// Converts text between host bytes and wide characters and answers two Windows calls from that.
// ExpandEnvironmentStringsW cuts names out of its source, and find_environment turns each into
// bytes, searches the process environment and widens the value found. GetWindowsDirectoryW reads a
// folder that stays unset until set_windows_directory stores one, and both take the same lock. The
// two calls count differently on success: the first includes the terminator in its result, the
// second does not.
extern char** environ;

namespace ozm::platform {

// Decodes one sequence per pass. A sequence that fails a check gives up only its first byte, so
// decoding resumes at the very next byte and a valid character after a damaged one is still found.
std::wstring wide_from_host(std::string_view in) {
    std::wstring out;
    // Each output character uses up at least one input byte, so this reservation is enough for the
    // whole result.
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const auto b = static_cast<unsigned char>(in[i]);
        // Number of continuation bytes the lead byte announces. 0xC0 and 0xC1 could only start
        // overlong forms, so they get 0, as stray continuation bytes do.
        std::size_t extra = b >= 0xF0 && b <= 0xF4  ? 3
                            : b >= 0xE0             ? 2
                            : b >= 0xC2 && b < 0xE0 ? 1
                                                    : 0;
        if (b >= 0x80 && extra == 0) {
            out.push_back(static_cast<wchar_t>(b));
            ++i;
            continue;
        }
        // Keeps the payload bits of the lead byte; the loop below adds six per continuation byte.
        // E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
        std::uint32_t cp = extra == 0   ? b
                           : extra == 1 ? (b & 0x1Fu)
                           : extra == 2 ? (b & 0x0Fu)
                                        : (b & 0x07u);
        // i is below in.size(), so the subtraction cannot wrap. A sequence cut off by the end of
        // the text fails here, before any byte past the end is read.
        bool ok = in.size() - i > extra;
        for (std::size_t k = 1; ok && k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(in[i + k]);
            ok = (c & 0xC0u) == 0x80u;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        // Rejects overlong forms (E0 80 AF would give 0x2F), values above U+10FFFF and surrogates.
        ok = ok && !(extra == 2 && cp < 0x800) &&
             !(extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (!ok) {
            out.push_back(static_cast<wchar_t>(b));
            ++i;
            continue;
        }
        out.push_back(static_cast<wchar_t>(cp));
        i += extra + 1;
    }
    return out;
}

std::string host_from_wide(std::wstring_view in) {
    std::string out;
    out.reserve(in.size());
    for (const wchar_t wc : in) {
        auto c = static_cast<std::uint32_t>(wc);
        // Surrogates and values above U+10FFFF have no UTF-8 form. Each one becomes U+FFFD, so the
        // output is valid UTF-8 for any input.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // U+20AC, for example, comes out as E2 82 AC.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

namespace {
// Folds only A to Z, independent of the locale; bytes from 0x80 up must match exactly.
bool same_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Guards windows_folder; hold it for as long as a reference into the string is in use.
std::mutex windows_folder_lock;
std::optional<std::wstring> windows_folder;  // set by tests only
}  // namespace

// Leaves value untouched when it returns false. A variable that is defined but empty returns true
// with an empty value.
bool find_environment(std::wstring_view name, std::wstring& value) {
    const std::string narrow = host_from_wide(name);
    if (narrow.empty() || narrow.find('=') != std::string::npos) {
        return false;
    }
    if (const char* exact = std::getenv(narrow.c_str())) {
        value = wide_from_host(exact);
        return true;
    }
    // If several names differ only in case, the first in environ order wins. environ itself can be
    // null, for instance after clearenv().
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const std::size_t eq = entry.find('=');
        if (eq != std::string_view::npos && same_ascii_nocase(entry.substr(0, eq), narrow)) {
            value = wide_from_host(entry.substr(eq + 1));
            return true;
        }
    }
    return false;
}

namespace testing {
void set_windows_directory(const std::wstring& folder) {
    std::lock_guard guard(windows_folder_lock);
    if (folder.empty()) {
        windows_folder.reset();
    } else {
        windows_folder = folder;
    }
}
}  // namespace testing

}  // namespace ozm::platform

extern "C" {

// Builds the whole result first, so lpDst is either filled completely or not touched. Inserted
// values are not scanned again: a value containing %X% appears as it is.
DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize) {
    if (lpSrc == nullptr || (lpDst == nullptr && nSize != 0)) {
        SetLastError(87);  // ERROR_INVALID_PARAMETER
        return 0;
    }
    const std::wstring_view src(lpSrc);
    std::wstring out;
    std::size_t i = 0;
    while (i < src.size()) {
        const std::size_t open = src.find(L'%', i);
        if (open == std::wstring_view::npos) {
            out.append(src.substr(i));
            break;
        }
        out.append(src.substr(i, open - i));
        const std::size_t close = src.find(L'%', open + 1);
        if (close == std::wstring_view::npos) {
            out.append(src.substr(open));
            break;
        }
        std::wstring value;
        // An empty name, as in "%%", is not looked up, and both signs stay in the output.
        if (close > open + 1 &&
            ozm::platform::find_environment(src.substr(open + 1, close - open - 1), value)) {
            out.append(value);
        } else {
            out.append(src.substr(open, close - open + 1));  // undefined: kept as written
        }
        // The closing sign is used up even when the name is undefined. With NO undefined,
        // "%NO%HOME%" keeps "%NO%" and then copies "HOME%" as plain text.
        i = close + 1;
    }
    const std::size_t needed = out.size() + 1;
    if (needed > 0xFFFFFFFFu) {
        SetLastError(8);  // ERROR_NOT_ENOUGH_MEMORY
        return 0;
    }
    // needed is at least 1, so a size query with a null lpDst and nSize 0 returns here and never
    // reaches the copy.
    if (needed > nSize) {
        SetLastError(122);  // ERROR_INSUFFICIENT_BUFFER, with the room needed as the result
        return static_cast<DWORD>(needed);
    }
    std::memcpy(lpDst, out.c_str(), needed * sizeof(WCHAR));
    return static_cast<DWORD>(needed);
}

UINT WINAPI GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize) {
    std::lock_guard guard(ozm::platform::windows_folder_lock);
    if (!ozm::platform::windows_folder) {
        SetLastError(2);  // ERROR_FILE_NOT_FOUND: Linux has no Windows folder
        return 0;
    }
    const std::wstring& folder = *ozm::platform::windows_folder;
    // A folder of 10 characters needs uSize 11: with 10 the result is 11 and nothing is written,
    // with 11 the result is 10.
    if (lpBuffer == nullptr || folder.size() + 1 > uSize) {
        return static_cast<UINT>(folder.size() + 1);
    }
    std::memcpy(lpBuffer, folder.c_str(), (folder.size() + 1) * sizeof(WCHAR));
    return static_cast<UINT>(folder.size());
}
}
