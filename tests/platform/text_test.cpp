// UTF-8 conversion with code page 65001: replacement of invalid input, the strict flags, size
// queries and buffer rules.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Checks UTF-8 conversion in both directions through two helpers and tables of cases. Each helper
// calls the API with a null buffer to learn the length, then again with a string of exactly that
// length, and expects the same count from both calls. A query that returns zero gives an empty
// string. The strict flags, terminator counting and error codes are tested by direct calls,
// because the helpers do not hand back the count or the error.
std::wstring to_wide(const std::string& bytes, DWORD flags = 0) {
    const int n = MultiByteToWideChar(CP_UTF8, flags, bytes.data(), static_cast<int>(bytes.size()),
                                      nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    if (n > 0) {
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, flags, bytes.data(), static_cast<int>(bytes.size()),
                                      out.data(), n),
                  n);
    }
    return out;
}

// The explicit length lets zeros inside the text through and keeps the terminator out of the
// count. For U+00E9 the query returns 2, the string gets two bytes, and the second call must fill
// both.
std::string to_utf8(const std::wstring& text, DWORD flags = 0) {
    const int n = WideCharToMultiByte(CP_UTF8, flags, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    if (n > 0) {
        EXPECT_EQ(WideCharToMultiByte(CP_UTF8, flags, text.data(), static_cast<int>(text.size()),
                                      out.data(), n, nullptr, nullptr),
                  n);
    }
    return out;
}

// One U+FFFD stands for the longest prefix that could still have become a valid sequence. E2 82
// before "a" is such a prefix and gives one. C0 can never start a sequence, so C0 AF gives two. ED
// must be followed by 80 to 9F, so in ED A0 80 each byte stands alone and gives three.
TEST(MultiByteToWideChar, DecodesAndReplacesEachMaximalInvalidSubpart) {
    const struct {
        const char* name;
        std::string utf8;
        std::wstring wide;
    } cases[] = {
        {"ascii", "abc", L"abc"},
        {"two bytes", "\xC3\xA9", L"\u00E9"},
        {"three bytes", "\xE2\x82\xAC", L"\u20AC"},
        {"four bytes", "\xF0\x9F\x98\x80", std::wstring(1, wchar_t(0x1F600))},
        {"stray byte",
         "a\xFF"
         "b",
         L"a\uFFFDb"},
        {"lone continuation", "\x80", L"\uFFFD"},
        {"overlong", "\xC0\xAF", L"\uFFFD\uFFFD"},
        {"truncated three-byte",
         "\xE2\x82"
         "a",
         L"\uFFFDa"},
        {"truncated at the end", "a\xF0\x9F\x98", L"a\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"embedded zero", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
        {"replacement character itself", "\xEF\xBF\xBD", L"\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_wide(c.utf8), c.wide);
    }
}

// wchar_t holds a whole code point here, yet a surrogate pair is still joined: D83D gives 0x3D <<
// 10 = 0xF400, DE00 adds 0x200, and 0x10000 on top makes 0x1F600. A half without its partner in
// the right order, or a value above 0x10FFFF, becomes EF BF BD.
TEST(WideCharToMultiByte, EncodesAndReplacesUnpairedSurrogates) {
    const struct {
        const char* name;
        std::wstring wide;
        std::string utf8;
    } cases[] = {
        {"ascii", L"abc", "abc"},
        {"latin", L"\u00E9", "\xC3\xA9"},
        {"code point above U+FFFF", std::wstring(1, wchar_t(0x1F600)), "\xF0\x9F\x98\x80"},
        {"surrogate pair", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, "\xF0\x9F\x98\x80"},
        {"lone high surrogate", std::wstring{L'a', wchar_t(0xD800), L'b'},
         "a\xEF\xBF\xBD"
         "b"},
        {"lone low surrogate", std::wstring{wchar_t(0xDC00)}, "\xEF\xBF\xBD"},
        {"reversed pair", std::wstring{wchar_t(0xDE00), wchar_t(0xD83D)},
         "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"beyond U+10FFFF", std::wstring{wchar_t(0x110000)}, "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_utf8(c.wide), c.utf8);
    }
}

TEST(TextConversion, StrictFlagsRejectInvalidInput) {
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    // The length passed below is 1, so only the surrogate is converted and the zero after it is
    // not read as input.
    const wchar_t lone[] = {wchar_t(0xD800), 0};
    EXPECT_EQ(
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, 1, nullptr, 0, nullptr, nullptr),
        0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    // Valid input passes under the strict flags.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xC3\xA9", 2, nullptr, 0), 1);
}

// A length of -1 means the input ends at its zero, and that zero is converted and counted. Three
// characters therefore give 4, and the two bytes of U+00E9 give 3.
TEST(TextConversion, TerminatedInputCountsTheTerminator) {
    wchar_t wide[8] = {};
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0,
                                  "a\xFF"
                                  "b",
                                  -1, nullptr, 0),
              4);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0,
                                  "a\xFF"
                                  "b",
                                  -1, wide, 8),
              4);
    EXPECT_EQ(std::wstring(wide), L"a\uFFFDb");
    char narrow[8];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u00E9", -1, narrow, 8, nullptr, nullptr), 3);
    // narrow starts uninitialised, so this comparison depends on the terminator written by the
    // call.
    EXPECT_STREQ(narrow, "\xC3\xA9");
}

TEST(TextConversion, BadArgumentsAndSmallBuffers) {
    // Two units are enough for "a", so the rows that pass it fail for their own reason and not for
    // lack of room, while "abc" is one unit too long.
    wchar_t wide[2];
    char narrow[2];
    BOOL used = FALSE;
    const struct {
        const char* name;
        // Wrapping each call delays it until the loop, where it runs after its own
        // SetLastError(0).
        std::function<int()> call;
        DWORD error;
    } cases[] = {
        {"zero input length", [&] { return MultiByteToWideChar(CP_UTF8, 0, "a", 0, wide, 2); },
         ERROR_INVALID_PARAMETER},
        {"null input", [&] { return MultiByteToWideChar(CP_UTF8, 0, nullptr, 3, wide, 2); },
         ERROR_INVALID_PARAMETER},
        {"null output with a size",
         [&] { return MultiByteToWideChar(CP_UTF8, 0, "a", 1, nullptr, 2); },
         ERROR_INVALID_PARAMETER},
        {"other code page", [&] { return MultiByteToWideChar(CP_ACP, 0, "a", 1, wide, 2); },
         ERROR_INVALID_PARAMETER},
        {"unknown flag", [&] { return MultiByteToWideChar(CP_UTF8, 0x1, "a", 1, wide, 2); },
         ERROR_INVALID_FLAGS},
        {"output too small", [&] { return MultiByteToWideChar(CP_UTF8, 0, "abc", 3, wide, 2); },
         ERROR_INSUFFICIENT_BUFFER},
        {"wide zero input length",
         [&] { return WideCharToMultiByte(CP_UTF8, 0, L"a", 0, narrow, 2, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"used-default flag with UTF-8",
         [&] { return WideCharToMultiByte(CP_UTF8, 0, L"a", 1, narrow, 2, nullptr, &used); },
         ERROR_INVALID_PARAMETER},
        {"default character with UTF-8",
         [&] { return WideCharToMultiByte(CP_UTF8, 0, L"a", 1, narrow, 2, "?", nullptr); },
         ERROR_INVALID_PARAMETER},
        {"narrow output too small",
         [&] { return WideCharToMultiByte(CP_UTF8, 0, L"\u00E9", 1, narrow, 1, nullptr, nullptr); },
         ERROR_INSUFFICIENT_BUFFER},
        {"wide unknown flag",
         [&] { return WideCharToMultiByte(CP_UTF8, 0x400, L"a", 1, narrow, 2, nullptr, nullptr); },
         ERROR_INVALID_FLAGS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Neighbouring rows often expect the same code, so without this reset a call that set no
        // error could pass on the one left by the row before.
        SetLastError(0);
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

}  // namespace
