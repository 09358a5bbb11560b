// format_message and format_wide: Windows size modifiers, wide and narrow text in both kinds of
// format, "*" arguments, null strings, and formats that cannot be formatted.
#include "common/exceptions.h"
#include "common/format_wide.h"

#include <windows.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <functional>

namespace {

using ozm::format_message;
using ozm::format_wide;

// Runs formats through the narrow and the wide formatter and compares the complete result. Each
// table row holds a callable and not a finished string, so the formatting happens after
// SCOPED_TRACE has named the row. In a narrow format %s reads bytes and %S reads wide text; in a
// wide format the two swap roles. Narrow results are UTF-8 whatever kind of argument went in. Null
// strings print as (null), while a format that cannot be formatted gives an empty text. The last
// test passes a caller's argument list on to the va_list form.
TEST(FormatMessage, Conversions) {
    UNICODE_STRING counted{};
    // An array and not a pointer to a literal: Buffer points to non-const characters, and the
    // sizeof below needs the size of the whole text.
    wchar_t counted_text[] = L"\u00E9tat";
    counted.Buffer = counted_text;
    // Length counts bytes, not characters, and leaves out the terminating zero, while
    // MaximumLength takes in the whole array. With a 2-byte WCHAR that makes 8 and 10.
    counted.Length = 4 * sizeof(WCHAR);
    counted.MaximumLength = sizeof(counted_text);
    // Some rows worked out: %hhx keeps the low byte of 0x1FF, ff, and %hx the low 16 bits of
    // 0x12345, 2345. The values 1 << 40 and 1 << 33 have only zeros in their low 32 bits, so a
    // conversion that read 32 bits would print 0. In "%*d|%s" the width 4 uses up an argument of
    // its own; if it were not counted, %s would take the 7 for a pointer.
    const struct {
        const char* name;
        std::function<std::string()> format;
        std::string expected;
    } cases[] = {
        {"%ls", [] { return format_message("%ls", L"\u00E9"); }, "\xC3\xA9"},
        {"%S", [] { return format_message("%S", L"\u00E9"); }, "\xC3\xA9"},
        {"%ws", [] { return format_message("%ws", L"\u00E9"); }, "\xC3\xA9"},
        {"%s passes narrow bytes", [] { return format_message("%s", "\xC3\xA9"); }, "\xC3\xA9"},
        {"%hs", [] { return format_message("%hs", "n"); }, "n"},
        {"%C", [] { return format_message("%C", L'\u20AC'); }, "\xE2\x82\xAC"},
        {"%lc and %wc", [] { return format_message("%lc%wc", L'a', L'b'); }, "ab"},
        {"%c", [] { return format_message("%c", 'z'); }, "z"},
        {"%wZ", [&] { return format_message("[%wZ]", &counted); }, "[\xC3\xA9tat]"},
        {"%%", [] { return format_message("100%% %d", 5); }, "100% 5"},
        {"%*d takes two slots", [] { return format_message("%*d|%s", 4, 7, "x"); }, "   7|x"},
        {"negative * width aligns left", [] { return format_message("%*d|", -3, 7); }, "7  |"},
        {"%.*s", [] { return format_message("%.*s", 2, "abcdef"); }, "ab"},
        {"width on wide text", [] { return format_message("[%-4ls]", L"ab"); }, "[ab  ]"},
        {"%lu is 32 bits", [] { return format_message("[%5lu:%5lu]", DWORD{4321}, DWORD{87}); },
         "[ 4321:   87]"},
        {"%I64u", [] { return format_message("%I64u", ULONGLONG{1} << 40); }, "1099511627776"},
        {"%I64d", [] { return format_message("%I64d", LONGLONG{-5}); }, "-5"},
        {"%I32x", [] { return format_message("%I32x", 0xABCDu); }, "abcd"},
        {"%Iu is pointer-sized", [] { return format_message("%Iu", SIZE_T{1} << 33); },
         "8589934592"},
        {"%zu", [] { return format_message("%zu", std::size_t{12}); }, "12"},
        {"%llx", [] { return format_message("%llx", 0xFFFFFFFFFFULL); }, "ffffffffff"},
        {"%hhx and %hx", [] { return format_message("%02hhx %04hx", 0x1FF, 0x12345); }, "ff 2345"},
        {"%08x (%d)", [] { return format_message("0x%08x (%d)", 87, 87); }, "0x00000057 (87)"},
        {"flags", [] { return format_message("%+d % d %-3d| %05d %#x", 1, 2, 3, 4, 255); },
         "+1  2 3  | 00004 0xff"},
        {"%f and %e", [] { return format_message("%.2f %.1e", 3.14159, 1500.0); }, "3.14 1.5e+03"},
        {"%p", [] { return format_message("%p", reinterpret_cast<void*>(0x1234)); },
         "0000000000001234"},
        {"null strings",
         [] { return format_message("%s %ls %S %wZ", nullptr, nullptr, nullptr, nullptr); },
         "(null) (null) (null) (null)"},
        {"an empty result", [] { return format_message("%s", ""); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.format(), c.expected);
    }
}

// Failure drops the whole result, including text already passed over, such as "text " or "ab". A
// caller cannot tell it from a format that rightly produces nothing, like "%s" with an empty
// string.
TEST(FormatMessage, FormatsThatCannotBeFormattedGiveTheEmptyText) {
    const struct {
        const char* name;
        std::function<std::string()> format;
    } cases[] = {
        {"a dangling %", [] { return format_message("text %"); }},
        {"a dangling modifier", [] { return format_message("text %ll"); }},
        {"%n writes nothing",
         [] {
             // Gives %n a valid address to point at; the check is on the returned text, not on n.
             int n = 0;
             return format_message("ab%n", &n);
         }},
        {"an unknown letter", [] { return format_message("%y", 1); }},
        {"a width beyond int", [] { return format_message("%99999999999d", 1); }},
        {"a null format", [] { return format_message(nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.format(), "");
    }
    // The wide formatter follows the same rule: the "50" before the dangling % is not returned.
    EXPECT_EQ(format_wide(L"50%"), L"");
}

// Width and precision count characters here: "%5s" puts three spaces before "ab", and "%-3.1s"
// first cuts "xyz" to "x", then adds two spaces after it.
TEST(FormatWide, WideConventions) {
    const struct {
        const char* name;
        std::function<std::wstring()> format;
        std::wstring expected;
    } cases[] = {
        {"%s takes wide text", [] { return format_wide(L"%s!", L"\u00E9t\u00E9"); },
         L"\u00E9t\u00E9!"},
        {"%ls and %ws", [] { return format_wide(L"%ls%ws", L"a", L"b"); }, L"ab"},
        {"%S and %hs take UTF-8", [] { return format_wide(L"%S %hs", "\xC3\xA9", "n"); },
         L"\u00E9 n"},
        {"%c and %C", [] { return format_wide(L"%c%C", L'\u20AC', 'n'); }, L"\u20ACn"},
        {"the GUID format",
         [] {
             // Eleven conversions for eleven values: one DWORD, two WORDs and eight BYTEs. The
             // zero padding carries weight, since 0x07B4 has to print as 07b4 and 0x0E as 0e for
             // the text to keep its fixed length.
             return format_wide(
                 L"%08lx-%04hx-%04hx-%02hhx%02hhx-%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx",
                 DWORD{0x3F2A9C1E}, WORD{0x07B4}, WORD{0x4D2E}, BYTE{0x9A}, BYTE{0x51}, BYTE{0x6C},
                 BYTE{0x0E}, BYTE{0x8F}, BYTE{0x7D}, BYTE{0x2B}, BYTE{0x13});
         },
         L"3f2a9c1e-07b4-4d2e-9a51-6c0e8f7d2b13"},
        {"the tool's failure line",
         [] { return format_wide(L"error 0x%x, retrying", DWORD{0x8007000E}); },
         L"error 0x8007000e, retrying"},
        {"padding wide text", [] { return format_wide(L"[%5s|%-3.1s]", L"ab", L"xyz"); },
         L"[   ab|x  ]"},
        {"%I64d", [] { return format_wide(L"%I64d", LONGLONG{-1} << 40); }, L"-1099511627776"},
        {"null", [] { return format_wide(L"%s", nullptr); }, L"(null)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.format(), c.expected);
    }
}

// A caller that forwards its own argument list, as the loggers do.
std::string forward(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string first = ozm::vformat_message(format, arguments);
    // Had the first call moved the caller's list on, this one would start behind the last argument
    // and the two texts would differ.
    std::string second = ozm::vformat_message(format, arguments);  // the list is not consumed
    // Must come after the last use of the list and in the function that called va_start.
    va_end(arguments);
    EXPECT_EQ(first, second);
    return first;
}

// Mixes an int, a wide and a narrow string, so an argument read from the wrong slot shows in the
// text.
TEST(FormatMessage, ForwardedArgumentLists) {
    EXPECT_EQ(forward("%d %ls %s", 1, L"\u00E9", "x"), "1 \xC3\xA9 x");
}

}  // namespace
