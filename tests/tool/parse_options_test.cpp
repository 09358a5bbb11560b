// The command line, table by table: each row is a command line and what parsing must make of it.
#include "tool/parse_options.h"

#include "common/exceptions.h"

#include <boost/program_options/errors.hpp>
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace ozm::tool {
namespace {

// What a failed parse left behind: the outer code and what was nested in it.
enum class cause { none, missing_argument, option_library, other };

// On failure `options` keeps its initial values. `nested_code` is filled only for
// cause::missing_argument; for the other causes it stays 0.
struct outcome {
    bool failed = false;
    int code = 0;
    cause nested = cause::none;
    int nested_code = 0;
    dump_options options;
    std::string output;  // what went to standard output
};

// Runs parse_options once with standard output captured, and turns the result or the exception
// into an outcome that the tables can compare. The two error texts are checked here, so each
// failing row covers them without naming them.
outcome parse(const std::vector<std::wstring>& arguments) {
    // The first entry takes the place of the program name, which is not an option. The other
    // entries point into `arguments`, which therefore has to outlive the call.
    std::vector<const wchar_t*> argv{L"vivezeduded"};
    for (const std::wstring& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    // The closing null pointer is not counted, hence size() - 1 below: the eight strings of
    // required() make ten entries and a count of 9.
    argv.push_back(nullptr);

    outcome result;
    std::ostringstream captured;
    // rdbuf returns the buffer it replaces. That one has to be put back before `captured` is
    // destroyed, or std::cout would be left writing to a dead buffer.
    std::streambuf* const original = std::cout.rdbuf(captured.rdbuf());
    try {
        result.options = parse_options(static_cast<int>(argv.size() - 1), argv.data());
    } catch (const ozm::exceptions::error& e) {
        result.failed = true;
        result.code = e.code();
        // rethrow_if_nested does nothing when no exception is nested, and `nested` then stays
        // cause::none. That differs from cause::other, which means that something of an unexpected
        // type was nested.
        try {
            std::rethrow_if_nested(e);
        } catch (const ozm::exceptions::error& inner) {
            result.nested = cause::missing_argument;
            result.nested_code = inner.code();
            EXPECT_STREQ(inner.what(), "Not enough arguments supplied");
        } catch (const boost::program_options::error&) {
            result.nested = cause::option_library;
        } catch (...) {
            result.nested = cause::other;
        }
        // The blank at the end is part of the expected text.
        EXPECT_STREQ(e.what(), "Error: Argument parsing failed ");
    }
    std::cout.rdbuf(original);
    result.output = captured.str();
    return result;
}

// The four required options with plain values; rows add to them or replace them.
std::vector<std::wstring> required(std::vector<std::wstring> extra = {}) {
    // Additions go after the four options. A row that wants a different value for one of the four
    // has to spell out its whole command line, because a second --pid is an error and does not
    // override the first.
    std::vector<std::wstring> arguments{L"--pid",       L"42", L"--exception_ptr", L"1a2b",
                                        L"--thread_id", L"7",  L"--dump_file",     L"x.dmp"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

// What parsing must make of required(). The address is read as hexadecimal even without a prefix,
// so "1a2b" is 6699. The interval of 60 is not on that command line: parsing has to supply it when
// --min_interval is absent.
dump_options expected_default() {
    dump_options options;
    options.pid = 42;
    options.thread_id = 7;
    options.min_interval = 60;
    options.exception_ptr = 0x1a2b;
    options.dump_file = L"x.dmp";
    return options;
}

// Lets a row state only the fields in which it departs from expected_default(); the change is
// applied to a fresh copy, so rows do not affect each other.
template <class Change>
dump_options with(Change change) {
    dump_options options = expected_default();
    change(options);
    return options;
}

// Compares field by field, so that a failure names the field that differs. A field added to
// dump_options needs a line here, or these tests will not notice a wrong value in it.
void expect_same(const dump_options& actual, const dump_options& expected) {
    EXPECT_EQ(actual.pid, expected.pid);
    EXPECT_EQ(actual.thread_id, expected.thread_id);
    EXPECT_EQ(actual.min_interval, expected.min_interval);
    EXPECT_EQ(actual.dump_level, expected.dump_level);
    EXPECT_EQ(actual.handle_data, expected.handle_data);
    EXPECT_EQ(actual.data_segs, expected.data_segs);
    EXPECT_EQ(actual.exception_ptr, expected.exception_ptr);
    EXPECT_EQ(actual.dump_file, expected.dump_file);
    EXPECT_EQ(actual.comment, expected.comment);
}

// Each row is checked on the complete record, so an option that disturbs a field it does not own
// fails as well. Standard output is checked too: usage text for the help rows, nothing for the
// others.
TEST(ParseOptions, CommandLinesThatParse) {
    const struct {
        const char* name;
        std::vector<std::wstring> arguments;
        dump_options expected;
    } rows[] = {
        {"the four required options", required(), expected_default()},
        {"values after an equals sign",
         {L"--pid=42", L"--exception_ptr=0x1A2B", L"--thread_id=7", L"--dump_file=x.dmp"},
         expected_default()},
        {"unambiguous prefixes of the names",
         {L"--pi", L"42", L"--exc", L"1a2bzz", L"--thr", L"7", L"--dump_f", L"x.dmp", L"--com",
          L"note", L"--min", L"5", L"--han", L"1", L"--dump_l", L"1", L"--dat", L"1"},
         with([](dump_options& o) {
             // The address is not changed here although the row passes "1a2bzz": reading stops at
             // the first character that is no hexadecimal digit, which leaves 0x1a2b. The prefixes
             // are just long enough to fit one name each, as --dump_f and --dump_l show.
             o.comment = L"note";
             o.min_interval = 5;
             o.handle_data = true;
             o.dump_level = 1;
             o.data_segs = true;
         })},
        {"--pid 0 is a normal record",
         {L"--pid", L"0", L"--exception_ptr", L"0", L"--thread_id", L"0", L"--dump_file", L"x.dmp"},
         with([](dump_options& o) {
             // Zeros given on the command line are ordinary values: the file name and the interval
             // of 60 remain, which sets this record apart from the one that --help gives.
             o.pid = 0;
             o.thread_id = 0;
             o.exception_ptr = 0;
         })},
        {"--min_interval 0 passes unchanged", required({L"--min_interval", L"0"}),
         with([](dump_options& o) { o.min_interval = 0; })},
        {"a negative --min_interval passes unchanged", required({L"--min_interval", L"-5"}),
         with([](dump_options& o) { o.min_interval = -5; })},
        {"--handle_data 2 is true", required({L"--handle_data", L"2"}),
         with([](dump_options& o) { o.handle_data = true; })},
        {"--handle_data -1 is true", required({L"--handle_data", L"-1"}),
         with([](dump_options& o) { o.handle_data = true; })},
        {"--handle_data 0 and --data_segs 0 are false",
         required({L"--handle_data", L"0", L"--data_segs", L"0"}), expected_default()},
        {"--dump_level 2 is kept as 2", required({L"--dump_level", L"2"}),
         with([](dump_options& o) { o.dump_level = 2; })},
        {"--exception_ptr 0 is no exception information",
         {L"--pid", L"42", L"--exception_ptr", L"0", L"--thread_id", L"7", L"--dump_file",
          L"x.dmp"},
         with([](dump_options& o) { o.exception_ptr = 0; })},
        {"a full 64-bit address",
         {L"--pid", L"42", L"--exception_ptr", L"0xFFFFFFFFFFFFFFFF", L"--thread_id", L"7",
          L"--dump_file", L"x.dmp"},
         with([](dump_options& o) { o.exception_ptr = 0xFFFFFFFFFFFFFFFFULL; })},
        {"an address with leading blanks",
         {L"--pid", L"42", L"--exception_ptr", L"  7fff0010", L"--thread_id", L"7", L"--dump_file",
          L"x.dmp"},
         with([](dump_options& o) { o.exception_ptr = 0x7fff0010; })},
        {"an address without a hexadecimal digit is 0",
         {L"--pid", L"42", L"--exception_ptr", L"zz", L"--thread_id", L"7", L"--dump_file",
          L"x.dmp"},
         with([](dump_options& o) { o.exception_ptr = 0; })},
        {"an address wider than 64 bits is 0",
         {L"--pid", L"42", L"--exception_ptr", L"1ffffffffffffffff", L"--thread_id", L"7",
          L"--dump_file", L"x.dmp"},
         with([](dump_options& o) { o.exception_ptr = 0; })},
        {"--comment= is an empty comment", required({L"--comment="}), expected_default()},
        {"--comment= by a prefix, beside a real comment", required({L"--comm=", L"--dump_l=1"}),
         with([](dump_options& o) { o.dump_level = 1; })},
        {"a stray positional argument is ignored, as the option library does", required({L"extra"}),
         expected_default()},
        {"text outside ASCII reaches the record unchanged",
         {L"--pid", L"42", L"--exception_ptr", L"1a2b", L"--thread_id", L"7", L"--dump_file",
          L"/tmp/d\u00fcmps/\u65e5\u672c.dmp", L"--comment", L"caf\u00e9 \U0001F600 \u0416"},
         with([](dump_options& o) {
             // Covers one accented letter, CJK and Cyrillic characters and one character beyond 16
             // bits, so a conversion through a narrower encoding on the way to the record would
             // show up.
             o.dump_file = L"/tmp/d\u00fcmps/\u65e5\u672c.dmp";
             o.comment = L"caf\u00e9 \U0001F600 \u0416";
         })},
        {"--help with valid options gives the all-zero record",
         required({L"--help", L"--min_interval", L"9"}), dump_options{}},
        {"--help alone gives the all-zero record", {L"--help"}, dump_options{}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const outcome result = parse(row.arguments);
        // ASSERT returns from the test, so the rows after a failed parse do not run. A mismatch in
        // expect_same is only recorded, and the loop goes on.
        ASSERT_FALSE(result.failed) << "code " << result.code;
        expect_same(result.options, row.expected);
        // Help rows are recognised by what they expect: pid 0 together with an empty file name.
        // The "--pid 0" row expects "x.dmp" and so does not count as one.
        const bool help = row.expected.pid == 0 && row.expected.dump_file.empty();
        if (help) {
            // With a start position of 0, rfind can match only at the very beginning, so this
            // tests the prefix without searching the whole text.
            EXPECT_EQ(result.output.rfind("Command-line usage:", 0), 0u) << result.output;
            EXPECT_GE(result.output.size(), 2u);
            EXPECT_EQ(result.output.substr(result.output.size() - 2), "\n\n");
        } else {
            EXPECT_EQ(result.output, "");
        }
    }
}

// The outer error is the same for each row; the nested one tells where parsing stopped. An absent
// required option is a missing argument, while an option named without its value is the library's
// error. The row with --help and --bogus shows that an unknown option is reported even where help
// was asked for.
TEST(ParseOptions, CommandLinesThatFail) {
    const struct {
        const char* name;
        std::vector<std::wstring> arguments;
        cause nested;
    } rows[] = {
        {"only --dump_file missing",
         {L"--pid", L"42", L"--exception_ptr", L"1a2b", L"--thread_id", L"7"},
         cause::missing_argument},
        {"no arguments at all", {}, cause::missing_argument},
        {"an unknown option", required({L"--bogus", L"1"}), cause::option_library},
        {"an unknown option beside --help", {L"--help", L"--bogus"}, cause::option_library},
        {"an ambiguous prefix", required({L"--d", L"1"}), cause::option_library},
        {"a repeated option", required({L"--pid", L"43"}), cause::option_library},
        {"a number that is no number",
         {L"--pid", L"abc", L"--exception_ptr", L"1", L"--thread_id", L"7", L"--dump_file",
          L"x.dmp"},
         cause::option_library},
        {"a number wider than 32 bits", required({L"--min_interval", L"99999999999"}),
         cause::option_library},
        {"an option without its value", required({L"--comment"}), cause::option_library},
        {"an empty value after the equals sign of a number", required({L"--min_interval="}),
         cause::option_library},
        {"a single-dash option", required({L"-p", L"1"}), cause::option_library},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const outcome result = parse(row.arguments);
        ASSERT_TRUE(result.failed);
        EXPECT_EQ(result.code, 3);
        EXPECT_EQ(result.nested, row.nested);
        if (row.nested == cause::missing_argument) {
            // Only this cause has an inner code to compare.
            EXPECT_EQ(result.nested_code, 160);
        }
        EXPECT_EQ(result.output, "") << "nothing goes to standard output for an error";
    }
}

// The address is a narrow value: the option library converts it to the locale's narrow text
// first, which either fails (a command-line error) or yields text without a leading digit.
TEST(ParseOptions, AddressOutsideAsciiIsAnErrorOrNoAddress) {
    const outcome result = parse({L"--pid", L"1", L"--exception_ptr", L"\u00fc1", L"--thread_id",
                                  L"1", L"--dump_file", L"a"});
    // Which branch runs depends on the locale of the test process; both results are accepted, and
    // the nested cause is left unchecked.
    if (result.failed) {
        EXPECT_EQ(result.code, 3);
    } else {
        EXPECT_EQ(result.options.exception_ptr, 0u);
    }
}

// Works on the option description directly, without parsing a command line.
TEST(ParseOptions, UsageListsTheOptionsInOrderWithTheirHelpTexts) {
    std::ostringstream usage;
    usage << make_options_description();
    const std::string text = usage.str();
    // Names and help texts alternate, so the ordered search also ties each text to its option: it
    // has to come after its own name and before the next one.
    const char* in_order[] = {
        "--pid arg",
        "process ID to dump",
        "--exception_ptr arg",
        "address of the exception pointers structure",
        "--thread_id arg",
        "thread ID that caused the exception",
        "--dump_level arg",
        "amount of information to include in minidump.",
        "--handle_data arg",
        "create dump containing process handle information",
        "--data_segs arg",
        "create dump containing data segments information",
        "--dump_file arg",
        "filename of dump to generate",
        "--comment arg",
        "optional comment to include into dump",
        "--min_interval arg",
        "flood control - minimal interval in minutes to elapse",
        "--help",
        "this, obviously",
    };
    // `at` is where the next search begins. A piece found at 10 moves it to 11, so a piece that
    // occurs only earlier in the text counts as missing.
    std::string::size_type at = 0;
    for (const char* piece : in_order) {
        const std::string::size_type found = text.find(piece, at);
        // Has to end the test: npos + 1 is 0, which would send the next search back to the start
        // and lose the order.
        ASSERT_NE(found, std::string::npos) << piece << " not found in order in\n" << text;
        at = found + 1;
    }
}

}  // namespace
}  // namespace ozm::tool
