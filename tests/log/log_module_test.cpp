// The log module, its loggers and the front end, through the module interface as the tool uses
// them: one default logger, fresh plain and private loggers, private lines that read back through
// the unscrambling function, and the front end's set-up order.
#include "common/exceptions.h"
#include "log/front_end.h"
#include "log/log_module.h"
#include "log/private_logger.h"
#include "log/private_text.h"
#include "tests/log/log_test_support.h"

#include <gtest/gtest.h>

#include <platform/testing.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace ozm::log {
namespace {

namespace fs = std::filesystem;
using testing::message_of;
using testing::read_file;
using testing::temp_folder;

const Facility facility("dump");

// A narrow text argument as a const pointer: where va_list is a plain char pointer (Windows), a
// string literal right after the format would convert to it and pick the va_list overload.
const char* text(const char* value) {
    return value;
}

detail::ILogModule& module() {
    detail::LogModuleInterface module_interface;  // "interface" is a macro of Windows' headers
    detail::ILogModule* found = module_interface.Get();
    EXPECT_NE(found, nullptr);
    return *found;
}

// The lines of a stream or file, without line ends (and without a byte order mark).
std::vector<std::string> lines_of(std::string text) {
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
        text.erase(0, 3);
    }
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

std::string stream_text(std::FILE* stream) {
    std::fflush(stream);
    const long end = std::ftell(stream);
    std::string bytes(static_cast<std::size_t>(end), '\0');
    std::rewind(stream);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), stream));
    std::fseek(stream, 0, SEEK_END);
    return bytes;
}

TEST(LogModule, HandsOutOneDefaultLoggerAndFreshOnes) {
    detail::ILogModule& log = module();
    EXPECT_EQ(log.GetLogger(), log.GetLogger());
    EXPECT_EQ(default_logger(), log.GetLogger());
    const auto a = log.CreateLogger();
    const auto b = log.CreateLogger();
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_NE(a, log.GetLogger());
    a->SetFileLevel(level::fatal);
    EXPECT_EQ(b->GetFileLevel(), level::info) << "each logger has its own levels";
    EXPECT_NE(dynamic_cast<PrivateLogger*>(log.CreatePrivateLogger().get()), nullptr);
    EXPECT_EQ(dynamic_cast<PrivateLogger*>(a.get()), nullptr);
    EXPECT_TRUE(log.IsValid());
    detail::LogModuleInterface second_interface;
    EXPECT_EQ(second_interface.Get(), &log) << "interfaces share one module";
}

TEST(PrivateLogger, WritesClearHeadersAndScrambledMessages) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    auto logger = module().CreatePrivateLogger();
    logger->SetDebuggerLevel(level::off);
    logger->SetStream(stream, level::info);
    logger->Log(level::info, facility, "token %s for %d", "s3cret", 7);
    logger->Log(level::info, facility, "token %s for %d", "s3cret", 7);
    logger->LogW(level::warning, facility, L"user %s", L"\u00e9lise");
    logger->LogException(level::error, facility, exceptions::error(5, "Cannot create event"),
                         "while %s", text("arming"));
    logger->Log(level::debug, facility, "not accepted");
    auto lines = lines_of(stream_text(stream));
    std::fclose(stream);

    ASSERT_EQ(lines.size(), 5u);
    const std::string clear[] = {"token s3cret for 7", "token s3cret for 7", "user \xc3\xa9lise",
                                 "while arming",
                                 "Exception: Cannot create event\nCode: 0x00000005 (5)"};
    const char* levels[] = {"[info   ]", "[info   ]", "[warning]", "[error  ]", "[error  ]"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].find(levels[i]), 26u) << lines[i];
        EXPECT_EQ(lines[i].find("[dump       ]"), 36u);
        const std::string scrambled = message_of(lines[i]);
        ASSERT_EQ(scrambled[0], '~');
        EXPECT_EQ(scrambled.find("s3cret"), std::string::npos);
        EXPECT_EQ(unscramble_private_text(scrambled), clear[i]);
    }
    // The random prefix makes one message come out in different texts. Two draws coincide about
    // once in 24 (an empty prefix both times, say), so look at a dozen.
    std::FILE* again = std::tmpfile();
    ASSERT_NE(again, nullptr);
    logger->SetStream(again, level::info);
    for (int i = 0; i < 12; ++i) {
        logger->Log(level::info, facility, "token %s for %d", "s3cret", 7);
    }
    std::set<std::string> texts;
    for (const auto& line : lines_of(stream_text(again))) {
        texts.insert(message_of(line));
    }
    logger->SetStream(nullptr, level::off);
    std::fclose(again);
    texts.insert(message_of(lines[0]));
    texts.insert(message_of(lines[1]));
    EXPECT_GT(texts.size(), 1u) << "the same message, always the same text";
}

// The front end's set-up as the tool runs it. One test, because it changes the process's default
// logger: a missing folder gives no file and no failure, a message logged before the file is
// opened reaches the stream at once and the file ahead of the next message, and a streamed
// message makes exactly one line.
TEST(FrontEnd, SetsUpTheDefaultLoggerInTheToolsOrder) {
    temp_folder folder;
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    platform::testing::debug_capture debugger;

    EXPECT_NO_THROW(open_log_file((folder / "log" / "ViveZeduded.log").wstring().c_str()));
    EXPECT_FALSE(fs::exists(folder / "log"));
    add_log_stream(stream);
    std::shared_ptr<ILogger> logger = default_logger();
    ASSERT_NE(logger, nullptr);
    logger->LogW(level::info, facility, L"%s", L"Virivadove is arming.");
    EXPECT_EQ(lines_of(stream_text(stream)).size(), 1u);

    fs::create_directories(folder / "log");
    open_log_file((folder / "log" / "ViveZeduded.log").wstring().c_str());
    {
        make_log_stream(level::notice, facility)
            << L"wide " << std::int32_t{60} << " narrow " << std::int64_t{1} << 32;
    }
    logger->Log(level::error, facility, "%s", text("last"));

    const auto file_lines = lines_of(read_file(folder / "log" / "ViveZeduded.log"));
    ASSERT_EQ(file_lines.size(), 3u);
    EXPECT_EQ(message_of(file_lines[0]), "Virivadove is arming.");
    EXPECT_EQ(message_of(file_lines[1]), "wide 60 narrow 132");
    EXPECT_EQ(file_lines[1].find("[notice ]"), 26u);
    EXPECT_EQ(message_of(file_lines[2]), "last");
    EXPECT_EQ(lines_of(stream_text(stream)).size(), 3u);
    EXPECT_EQ(debugger.strings().size(), 1u) << "only the error goes to the debugger";

    // Leave the default logger as it was: no stream that is about to be closed.
    logger->SetStream(nullptr, level::info);
    std::fclose(stream);
}

}  // namespace
}  // namespace ozm::log
