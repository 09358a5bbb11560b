// to_narrow / to_wide: UTF-8 whatever the locale, explicit lengths, embedded zeros, the documented
// failures.
#include "common/exceptions.h"
#include "common/text.h"

#include <gtest/gtest.h>

namespace {

// Converts wide text to UTF-8 and back through the string, pointer and pointer-with-length forms.
// A pointer without a length ends at the first zero; with a length, or as a std::wstring, zeros
// inside the text are kept. Broken input turns into U+FFFD, while a null pointer without a length
// raises fatal.
TEST(Text, RoundTrips) {
    const struct {
        const char* name;
        std::wstring wide;
        std::string utf8;
    } cases[] = {
        {"latin", L"\u00E9", "\xC3\xA9"},
        {"mixed", L"caf\u00E9 \u20AC", "caf\xC3\xA9 \xE2\x82\xAC"},
        // One wide character where wchar_t is 32 bits, a surrogate pair where it is 16 (Windows).
        {"beyond the basic plane", L"\U0001F600", "\xF0\x9F\x98\x80"},
        {"empty", L"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ozm::to_narrow(c.wide), c.utf8);
        EXPECT_EQ(ozm::to_narrow(c.wide.c_str()), c.utf8);
        EXPECT_EQ(ozm::to_wide(c.utf8.c_str()), c.wide);
    }
    // A surrogate pair held in wide text becomes one four-byte sequence.
    EXPECT_EQ(ozm::to_narrow(std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}), "\xF0\x9F\x98\x80");
}

TEST(Text, LengthsAndEmbeddedZeros) {
    // The array has eight characters with its terminator, so a length of 7 covers everything but
    // that last zero.
    const wchar_t text[] = L"abc\0def";
    EXPECT_EQ(ozm::to_narrow(text, 2), "ab");
    EXPECT_EQ(ozm::to_narrow(text), "abc");
    EXPECT_EQ(ozm::to_narrow(text, 7), std::string("abc\0def", 7));
    EXPECT_EQ(ozm::to_narrow(std::wstring(text, 7)), std::string("abc\0def", 7));
}

TEST(Text, InvalidInputIsReplacedNotRefused) {
    // The literal is split because 'b' is a hex digit: written in one piece, \xBDb would be read
    // as a single escape.
    EXPECT_EQ(ozm::to_narrow(std::wstring{L'a', wchar_t(0xDC00), L'b'}),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(ozm::to_wide("a\xFF"
                           "b"),
              L"a\uFFFDb");
}

TEST(Text, NullPointers) {
    // Null is accepted together with length 0, as an empty text; the same null without a length
    // throws.
    EXPECT_EQ(ozm::to_narrow(static_cast<const wchar_t*>(nullptr), 0), "");
    try {
        ozm::to_narrow(static_cast<const wchar_t*>(nullptr));
        // FAIL returns from the test, so the to_wide half runs only if to_narrow did throw.
        FAIL() << "no exception";
    } catch (const ozm::exceptions::fatal& e) {
        EXPECT_STREQ(e.what(), "to_narrow<wchar_t> invalid arguments");
    }
    try {
        ozm::to_wide(static_cast<const char*>(nullptr));
        FAIL() << "no exception";
    } catch (const ozm::exceptions::fatal& e) {
        EXPECT_STREQ(e.what(), "to_wide<char> invalid arguments");
    }
}

}  // namespace
