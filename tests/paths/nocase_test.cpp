// Case-insensitive comparison and exact replacement.
#include "paths/nocase.h"
#include "paths/replace_all.h"

#include "common/exceptions.h"

#include <gtest/gtest.h>

namespace {

using nocase::npos;

// Checks the case-insensitive compare, find and starts_with, and the ReplaceAll function used
// beside them, which matches letter case exactly. A text can therefore pass starts_with and still
// come back from ReplaceAll unchanged.
TEST(Nocase, CompareByCountsAndLimit) {
    const std::locale classic = std::locale::classic();
    struct row {
        const wchar_t* left;
        const wchar_t* right;
        // nl and nr are the lengths of the two texts, with npos meaning up to the terminator, and
        // max caps the characters compared. With 3, 4 and 3, abc equals the start of ABCD; without
        // a limit it is the shorter text and gives -1.
        std::size_t nl, nr, max;
        int expected;
    };
    const row rows[] = {
        {L"ProgramFolder", L"PROGRAMFOLDER", 13, 13, 13, 0},
        {L"abc", L"ABCD", npos, npos, npos, -1},
        {L"abcd", L"ABC", npos, npos, npos, 1},
        {L"abc", L"ABCD", 3, 4, 3, 0},  // a prefix test
        {L"abd", L"ABC", npos, npos, npos, 1},
        {L"", L"", npos, npos, npos, 0},
        {L"\u00c9", L"\u00e9", npos, npos, npos, -1},  // no folding beyond ASCII here
        {L"[", L"a", npos, npos, npos, -1},            // '[' (0x5B) against folded 'a' (0x61)
    };
    int index = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(index++);
        EXPECT_EQ(nocase::compare(r.left, r.right, r.nl, r.nr, r.max, classic), r.expected);
    }
}

TEST(Nocase, NullTextsAreFatal) {
    try {
        // Both texts are null and the left one is reported, so it is checked first. Lengths of 0
        // do not excuse a null pointer.
        nocase::compare(nullptr, nullptr, 0, 0, 0, std::locale());
        FAIL();
    } catch (const ozm::exceptions::fatal& e) {
        EXPECT_STREQ(e.what(), "nocase::compare left nullparam");
        EXPECT_EQ(e.code(), 87);
    }
    try {
        nocase::compare(L"a", nullptr, 1, 0, 1, std::locale());
        FAIL();
    } catch (const ozm::exceptions::fatal& e) {
        EXPECT_STREQ(e.what(), "nocase::compare right nullparam");
    }
}

TEST(Nocase, FindAndStartsWith) {
    const std::locale loc;
    EXPECT_EQ(nocase::find(L"zem group", L"ZEM", loc), 0u);
    EXPECT_EQ(nocase::find(L"The Tarvo Labs", L"tarvo", loc), 4u);
    EXPECT_EQ(nocase::find(L"tar", L"Tarvo", loc), npos);
    EXPECT_EQ(nocase::find(L"", L"x", loc), npos);
    // An empty search text is found at the start, which agrees with starts_with below.
    EXPECT_EQ(nocase::find(L"abc", L"", loc), 0u);
    EXPECT_EQ(nocase::find(L"zezem", L"ZEM", loc), 2u);  // scanning resumes after a false start
    EXPECT_TRUE(nocase::starts_with(L"anything", L"", loc));
    EXPECT_FALSE(nocase::starts_with(L"", L"x", loc));
    EXPECT_TRUE(nocase::starts_with(L"\\DEVICE\\MUP\\srv", L"\\Device\\Mup\\", loc));
    EXPECT_FALSE(nocase::starts_with(L"\\Device\\Mu", L"\\Device\\Mup\\", loc));
}

TEST(ReplaceAll, EveryExactOccurrenceLeftToRight) {
    using ozm::paths::ReplaceAll;
    EXPECT_EQ(ReplaceAll(L"\\Device\\Mup\\srv\\x", L"\\Device\\Mup\\", L"\\\\"), L"\\\\srv\\x");
    EXPECT_EQ(ReplaceAll(L"a-b-a-b", L"a", L"aa"), L"aa-b-aa-b");  // continues after the insert
    EXPECT_EQ(ReplaceAll(L"AbAb", L"ab", L"x"), L"AbAb");          // letter case counts
    // An empty search text would match at every position without moving on, so the input must come
    // back unchanged.
    EXPECT_EQ(ReplaceAll(L"text", L"", L"x"), L"text");
    // The match at 0 uses up two characters and the single one left is no match, so overlapping
    // matches are not replaced.
    EXPECT_EQ(ReplaceAll(L"aaa", L"aa", L"b"), L"ba");
}

}  // namespace
