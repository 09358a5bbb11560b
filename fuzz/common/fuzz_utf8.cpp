// The UTF-8 conversions on arbitrary bytes: the platform calls with their size queries and small
// buffers, and the common wrappers. Properties checked: sizes agree, converting back and forth
// is stable after one pass, and wide text always encodes to valid UTF-8.
#include "common/text.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 4096) {
        return 0;
    }
    const auto* bytes = reinterpret_cast<const char*>(data);
    const int length = static_cast<int>(size);
    const int needed = MultiByteToWideChar(CP_UTF8, 0, bytes, length, nullptr, 0);
    if (needed <= 0) {
        std::abort();  // flags 0 never refuses input
    }
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    if (MultiByteToWideChar(CP_UTF8, 0, bytes, length, wide.data(), needed) != needed) {
        std::abort();
    }
    if (needed > 1 &&
        MultiByteToWideChar(CP_UTF8, 0, bytes, length, wide.data(), needed - 1) != 0) {
        std::abort();  // one character short must fail
    }
    const std::string once = ozm::to_narrow(wide);
    // The result of a conversion is valid UTF-8: strict decoding accepts it, and it round-trips.
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, once.data(),
                            static_cast<int>(once.size()), nullptr, 0) <= 0) {
        std::abort();
    }
    std::string terminated = once;
    terminated.erase(std::strlen(terminated.c_str()));
    const std::wstring back = ozm::to_wide(terminated.c_str());
    if (ozm::to_narrow(back) != terminated) {
        std::abort();
    }
    // The bytes read as wide characters (any 32-bit values, surrogates included).
    const std::size_t units = size / sizeof(wchar_t);
    if (units > 0) {
        std::wstring raw(units, L'\0');
        std::memcpy(raw.data(), data, units * sizeof(wchar_t));
        const std::string encoded = ozm::to_narrow(raw);
        if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, encoded.data(),
                                static_cast<int>(encoded.size()), nullptr, 0) <= 0) {
            std::abort();
        }
    }
    return 0;
}
