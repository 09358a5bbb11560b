// Formats arbitrary format texts, narrow and wide. Every argument slot holds the same value, one
// that is valid for every conversion at once: a pointer to a record that reads as a terminated
// narrow string, a terminated wide string and a UNICODE_STRING, while integer and character
// conversions just print its bits. Formats with more conversions than slots, or with widths that
// would ask for gigabytes of padding, are skipped: those are the caller's to avoid.
#include "common/format_wide.h"

#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

struct any_text {
    UNICODE_STRING counted;  // Length 2 (one character): reads as the narrow string "\x08"
    wchar_t terminator[4];   // ends the wide string that the record also reads as
};

wchar_t counted_text[] = L"\u00E9";
any_text argument{{sizeof(wchar_t) * 1, sizeof(counted_text), counted_text}, {0, 0, 0, 0}};

// At most 12 conversions (each may take a width, a precision and a 16-byte value: 4 slots), no
// "*" (it would read the pointer's bits as a width), and no number longer than 4 digits.
template <class Char>
bool acceptable(const std::basic_string<Char>& format) {
    int percents = 0;
    int digits = 0;
    for (Char c : format) {
        if (c == Char('*')) {
            return false;
        }
        percents += c == Char('%');
        digits = (c >= Char('0') && c <= Char('9')) ? digits + 1 : 0;
        if (percents > 12 || digits > 4) {
            return false;
        }
    }
    return true;
}

#define OZM_ARGS4 &argument, &argument, &argument, &argument
#define OZM_ARGS48                                                                          \
    OZM_ARGS4, OZM_ARGS4, OZM_ARGS4, OZM_ARGS4, OZM_ARGS4, OZM_ARGS4, OZM_ARGS4, OZM_ARGS4, \
        OZM_ARGS4, OZM_ARGS4, OZM_ARGS4, OZM_ARGS4

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string narrow(reinterpret_cast<const char*>(data), size);
    if (narrow.find('\0') != std::string::npos || !acceptable(narrow)) {
        return 0;
    }
    try {
        (void)ozm::format_message(narrow.c_str(), OZM_ARGS48);
    } catch (const std::exception&) {
        // A wide argument that cannot be converted is reported by raising; that is not a fault.
    }
    // The same bytes as a wide format, one character per byte.
    const std::wstring wide(narrow.begin(), narrow.end());
    try {
        (void)ozm::format_wide(wide.c_str(), OZM_ARGS48);
    } catch (const std::exception&) {
    }
    return 0;
}
