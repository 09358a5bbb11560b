// Records and their text: the line layout against exact expected lines, the row form, message
// formatting with wide arguments and line-end folding, exception descriptions with nested
// chains, facility truncation, and private-text scrambling round trips.
#include "common/exceptions.h"
#include "log/describe_exception.h"
#include "log/facility.h"
#include "log/line_format.h"
#include "log/log_record.h"
#include "log/private_text.h"
#include "tests/log/log_test_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>

namespace ozm::log {
namespace {

using testing::file_time;
using testing::make_test_record;

// The tests follow a record from creation to its text forms. make_record formats the arguments and
// folds line ends, format_line lays out the padded line, and record_row gives the same data as six
// separate cells. Two more groups cover describe_exception, which turns an exception and those
// nested in it into lines of text, and the scrambling of private text with its reverse. Most tests
// are tables of inputs and exact expected strings, built with make_test_record on this fixed time
// where the stamp matters.
const std::uint64_t example_time = file_time(2018, 5, 7, 9, 3, 4, 5);

// A narrow text argument as a const pointer: where va_list is a plain char pointer (Windows), a
// string literal right after the format would convert to it and pick make_record's va_list form.
const char* text(const char* value) {
    return value;
}

TEST(FormatLine, MatchesTheLayoutExactly) {
    // The header is 26 characters of time stamp, 10 of level, 14 of facility and 14 of ids, 64 in
    // all. Continuation lines are indented by that width, so the message stays in one column.
    const std::string blanks64(64, ' ');
    // A process id of six digits overflows its five-place field by one, and the indent has to grow
    // with it.
    const std::string blanks65(65, ' ');
    struct row {
        const char* name;
        LogRecord record;
        std::string line;
    } rows[] = {
        {"example", make_test_record(1, "dump", 4321, 87, "Virivadove is arming.", example_time),
         "[2018-05-07 09:03:04.005] [info   ] [dump       ] [ 4321:   87] Virivadove is arming."},
        {"every named level",
         make_test_record(3, "dump", 1, 2, "w", file_time(1999, 12, 31, 23, 59, 59, 999)),
         "[1999-12-31 23:59:59.999] [warning] [dump       ] [    1:    2] w"},
        {"level 7 has no name", make_test_record(7, "dump", 4321, 87, "x", example_time),
         "[2018-05-07 09:03:04.005] [       ] [dump       ] [ 4321:   87] x"},
        {"negative level", make_test_record(-1, "dump", 4321, 87, "x", example_time),
         "[2018-05-07 09:03:04.005] [       ] [dump       ] [ 4321:   87] x"},
        {"branding facility", make_test_record(0, "branding", 4321, 87, "", example_time),
         "[2018-05-07 09:03:04.005] [debug  ] [branding   ] [ 4321:   87] "},
        {"continuation under the message",
         make_test_record(4, "dump", 4321, 87, "first\nsecond\n", example_time),
         "[2018-05-07 09:03:04.005] [error  ] [dump       ] [ 4321:   87] first\n" + blanks64 +
             "second\n" + blanks64},
        {"a six-digit pid widens the header",
         make_test_record(5, "dump", 123456, 87, "a\nb", example_time),
         "[2018-05-07 09:03:04.005] [fatal  ] [dump       ] [123456:   87] a\n" + blanks65 + "b"},
        {"empty lines keep their indent", make_test_record(2, "x", 1, 1, "\n\n", example_time),
         "[2018-05-07 09:03:04.005] [notice ] [x          ] [    1:    1] \n" + blanks64 + "\n" +
             blanks64},
        {"a time the calendar cannot show gives the empty line",
         make_test_record(1, "dump", 1, 1, "lost", 0x8000000000000000ull), ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // A level without a name leaves seven blanks, so the columns stay aligned. A time that
        // cannot be converted gives an empty string rather than a line without a stamp.
        EXPECT_EQ(format_line(r.record), r.line);
    }
    EXPECT_EQ(format_line(rows[0].record).find("Virivadove"), 64u) << "the header is 64 wide";
}

TEST(Facility, KeepsAtMostElevenBytes) {
    EXPECT_STREQ(Facility("branding").c_str(), "branding");
    // Cut after 11 bytes, which leaves the last of the 12 for the terminator.
    EXPECT_STREQ(Facility("twelve chars").c_str(), "twelve char");
    EXPECT_STREQ(Facility("").c_str(), "");
    Facility f("something longer than twelve");
    // Even a name that is too long must end in a terminator inside the array.
    EXPECT_EQ(f.name[11], '\0');
    f.assign("ab");
    // The shorter name must clear the whole array, leaving nothing of the earlier text behind
    // "ab". The explicit length makes the comparison include the zeros, which a plain C string
    // comparison would stop at.
    EXPECT_EQ(std::string(f.name, 12), std::string("ab\0\0\0\0\0\0\0\0\0\0", 12));
}

TEST(MakeRecord, ConvertsWideArgumentsAndFoldsLineEnds) {
    const Facility facility("dump");
    struct row {
        const char* name;
        std::unique_ptr<LogRecord> record;
        std::string message;
    } rows[] = {
        {"%ls", make_record(1, facility, "%ls", L"\u00e9"), "\xc3\xa9"},
        {"%S", make_record(1, facility, "%S", L"\u00e9"), "\xc3\xa9"},
        {"%ws", make_record(1, facility, "%ws", L"\u00e9"), "\xc3\xa9"},
        {"narrow %s passes bytes", make_record(1, facility, "%s", text("\xc3\xa9")), "\xc3\xa9"},
        {"%% takes no argument", make_record(1, facility, "100%% %d", 5), "100% 5"},
        {"%*d takes two", make_record(1, facility, "[%*d]", 4, 7), "[   7]"},
        {"CR LF folds to LF", make_record(1, facility, "one\r\ntwo\r\r\nthree\n\r"),
         "one\ntwo\r\nthree\n\r"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Folding drops one CR directly before each LF and does not look at the result again:
        // "\r\r\n" becomes "\r\n", and "\n\r" stays as it is. For "[%*d]" the 4 is the width and
        // the 7 the value, so counting only one argument there would shift those that follow. The
        // wide letter U+00E9 comes out as its two UTF-8 bytes.
        EXPECT_EQ(r.record->message, r.message);
    }
    const auto& record = *rows[0].record;
    EXPECT_EQ(record.level, 1);
    EXPECT_STREQ(record.facility.c_str(), "dump");
    EXPECT_EQ(record.process_id, GetCurrentProcessId());
    EXPECT_EQ(record.thread_id, GetCurrentThreadId());
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // The two 32-bit halves are joined into one count of 100-nanosecond ticks, the unit of
    // record.time.
    const std::uint64_t now_ticks = (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
    EXPECT_LE(record.time, now_ticks);
    // 600 seconds of 10,000,000 ticks each allow ten minutes between making the record and this
    // check.
    EXPECT_GT(record.time, now_ticks - 600ull * 10000000ull);
}

TEST(MakeRecord, MultiLineMessageShowsItsSecondLineIndented) {
    auto record = make_record(1, Facility("dump"), "%s", text("first\r\nsecond"));
    EXPECT_EQ(record->message, "first\nsecond");
    const std::string line = format_line(*record);
    // If there were no line break, find would give npos and npos + 1 is 0, so the whole line would
    // be compared and fail.
    EXPECT_EQ(line.substr(line.find('\n') + 1), std::string(64, ' ') + "second");
}

TEST(RecordRow, GivesSixColumns) {
    const auto record = make_test_record(4, "branding", 123456, 87, "caf\xc3\xa9\nx", example_time);
    // Unlike the line form, the cells carry no padding, and the LF in the message stays without an
    // indent.
    const LogRow row = record_row(record);
    EXPECT_EQ(row[0], L"2018-05-07 09:03:04.005");
    EXPECT_EQ(row[1], L"error");
    EXPECT_EQ(row[2], L"branding");
    EXPECT_EQ(row[3], L"123456");
    EXPECT_EQ(row[4], L"87");
    EXPECT_EQ(row[5], L"caf\u00e9\nx");
    // Level 9 has no name, so its cell is empty rather than blank-filled.
    EXPECT_EQ(record_row(make_test_record(9, "", 0, 0, "", example_time))[1], L"");
}

std::string describe_thrown(const std::function<void()>& raise) {
    try {
        raise();
    } catch (const std::exception& e) {
        // The description is made inside the handler, while the caught exception is certainly
        // still alive.
        return describe_exception(e);
    }
    // Reached only when raise returns without throwing; the empty result then fails the caller's
    // comparison too.
    ADD_FAILURE() << "nothing was raised";
    return {};
}

TEST(DescribeException, DescribesCodesAndNestedChains) {
    struct row {
        const char* name;
        // The throw is wrapped in a function so that it happens in the loop, inside
        // describe_thrown, and not while the table is built.
        std::function<void()> raise;
        std::string text;
    } rows[] = {
        {"message and code", [] { throw exceptions::error(5, "Cannot create event"); },
         "Exception: Cannot create event\nCode: 0x00000005 (5)"},
        {"code alone", [] { throw exceptions::error(87); }, "Code: 0x00000057 (87)"},
        {"no code", [] { throw exceptions::error("Cannot create event"); },
         "Exception: Cannot create event"},
        {"negative code", [] { throw exceptions::fatal(-5, "bad"); },
         "Exception: bad\nCode: 0xfffffffb (-5)"},
        {"standard exception", [] { throw std::runtime_error("plain"); }, "Exception: plain"},
        {"nested around a standard exception",
         [] {
             try {
                 throw std::invalid_argument("the option --pid is required");
             } catch (...) {
                 // throw_with_nested attaches the exception being handled, so it has to be called
                 // inside the catch block.
                 std::throw_with_nested(exceptions::error(3, "Argument parsing failed"));
             }
         },
         "Exception: Argument parsing failed\nCode: 0x00000003 (3)\n"
         "Exception: the option --pid is required"},
        {"three deep, the middle one silent",
         [] {
             try {
                 try {
                     throw exceptions::error(2, "inner");
                 } catch (...) {
                     // With neither message nor code this level adds no line, yet the walk must go
                     // on through it to "inner".
                     std::throw_with_nested(exceptions::error(""));
                 }
             } catch (...) {
                 std::throw_with_nested(exceptions::error(6, "outer"));
             }
         },
         "Exception: outer\nCode: 0x00000006 (6)\nException: inner\nCode: 0x00000002 (2)"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The code is shown as 32 unsigned bits and then as a signed number: -5 gives 2^32 - 5,
        // which is 0xfffffffb.
        EXPECT_EQ(describe_thrown(r.raise), r.text);
    }
}

TEST(DescribeException, LetsANestedForeignExceptionThrough) {
    try {
        try {
            // An int is not derived from std::exception, so describe_exception has no text for it
            // and lets it pass to the caller.
            throw 42;
        } catch (...) {
            std::throw_with_nested(exceptions::error(3, "outer"));
        }
    } catch (const std::exception& e) {
        EXPECT_THROW(describe_exception(e), int);
    }
}

TEST(PrivateText, RoundTripsAndNeverRepeats) {
    // The last text is the hard one: its second line is 63 blanks, one short of the header width,
    // and must come back unchanged although it resembles an indent.
    const std::string texts[] = {
        "",
        "user name: alice",
        "100% of \xc3\xa9vents",
        "two\nlines\r\nand a CR LF",
        std::string(1000, 'A') + "\n" + std::string(63, ' ') + "\nindent-like blanks",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text.substr(0, 20));
        std::set<std::string> seen;
        for (int i = 0; i < 20; ++i) {
            const std::string scrambled = scramble_private_text(text);
            ASSERT_EQ(scrambled[0], '~');
            // After the tilde come whole groups of four base64 characters.
            EXPECT_EQ((scrambled.size() - 1) % 4, 0u);
            // Without percent signs or line breaks the result can pass through a format string and
            // stay on one log line.
            EXPECT_EQ(scrambled.find_first_of("%\r\n"), std::string::npos);
            std::string folded = text;
            // Scrambling folds line ends first, so the round trip returns the folded text:
            // "lines\r\nand" comes back as "lines\nand".
            fold_line_ends(folded);
            EXPECT_EQ(unscramble_private_text(scrambled), folded);
            seen.insert(scrambled);
        }
        // 1 + 25 + ... + 25^4 prefixes: twenty draws that all coincide would be a broken source.
        EXPECT_GT(seen.size(), 5u);
    }
    // The key is applied: a run of one letter does not show as its own base64.
    EXPECT_EQ(scramble_private_text(std::string(300, 'A')).find("QUFBQUFB"), std::string::npos);
}

TEST(PrivateText, RejectsWhatIsNotAScrambledText) {
    // The text needs a line break, because the last row below cuts off what follows it.
    const std::string good = scramble_private_text("x\ny");
    // Most rows break one rule and keep the others. The padding row swaps a single character, so
    // its length still fits, and the cut row drops 8 characters, two whole groups, so only the
    // decoded content can give it away.
    const std::string bad[] = {
        "",
        "no tilde",
        "~abc",                                          // not a multiple of 4
        "~ab!d",                                         // outside the alphabet
        "~" + good.substr(1, 4) + "=" + good.substr(6),  // padding inside
        "~AAAA",                                         // no blank prefix after the key
        good.substr(0, good.size() - 8),                 // cut: the indent after the break is lost
    };
    for (const auto& text : bad) {
        SCOPED_TRACE(text);
        try {
            unscramble_private_text(text);
            ADD_FAILURE() << "accepted";
        } catch (const exceptions::error& e) {
            // Every kind of damage reports the same code, so a caller has one case to handle.
            EXPECT_EQ(e.code(), 13);
        }
    }
}

}  // namespace
}  // namespace ozm::log
