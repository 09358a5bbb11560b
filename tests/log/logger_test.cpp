// The logger: which outputs take a record and when, the pending queue ahead of the first file,
// kept records, the level setters, exceptions and streamed records, and asynchronous mode with
// its worker. Outputs are real: a temporary file as the C stream, a log file in a temporary
// folder, and the platform's captured debug strings.
#include "common/exceptions.h"
#include "log/logger.h"
#include "tests/log/log_test_support.h"

#include <gtest/gtest.h>

#include <platform/testing.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ozm::log {
namespace {

namespace fs = std::filesystem;
using platform::testing::debug_capture;
using testing::read_file;
using testing::temp_folder;

// The tests drive a Logger through real outputs and compare what comes back with the expected list
// of messages, after messages_of has cut off each line's header. The header is 64 columns wide,
// which is why continuation lines are expected behind 64 blanks. A level::off for the debugger
// keeps the captured or real debugger out of tests that look at other outputs. Asynchronous tests
// must first wait for the worker, either by polling with eventually or by releasing the last
// reference to the logger, before they read a file.
const Facility facility("dump");

// A C stream backed by a temporary file, read back whole.
class captured_stream {
  public:
    // path_ must be declared before file_, since members are initialised in that order and the
    // fopen uses the path. Binary mode keeps line ends as the logger wrote them, so a test can
    // assert that no CR is there.
    captured_stream()
        : path_(std::filesystem::temp_directory_path() /
                ("ozm-log-stream-" + std::to_string(std::random_device{}()) + "-" +
                 std::to_string(std::random_device{}()))),
          file_(std::fopen(path_.string().c_str(), "w+b")) {}
    ~captured_stream() {
        // The file is closed before it is removed, because Windows refuses to delete it while this
        // handle is open. The error_code overload keeps a failed removal from throwing out of the
        // destructor.
        if (file_ != nullptr) {
            std::fclose(file_);
        }
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    // A copy would close the same FILE a second time.
    captured_stream(const captured_stream&) = delete;
    captured_stream& operator=(const captured_stream&) = delete;

    std::FILE* get() const { return file_; }
    // Read through a second opening of the file, so that the writer's position is never moved
    // while a worker thread may be writing.
    std::string text() const {
        // Without the flush, lines still in the C library's buffer would be invisible to the
        // second opening. If that opening fails, read_file gives an empty string, which looks like
        // a stream without lines.
        std::fflush(file_);
        return testing::read_file(path_);
    }

  private:
    std::filesystem::path path_;
    std::FILE* file_;
};

// The message of each line of `text` ("\n" or "\r\n" line ends, a byte order mark skipped), after
// the line's header; continuation lines are kept with their message.
std::vector<std::string> messages_of(std::string text) {
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
        text.erase(0, 3);
    }
    std::vector<std::string> messages;
    std::size_t at = 0;
    while (at < text.size()) {
        // The text at `at` must begin with a complete header of four fields. Only the first four
        // "] " are counted, so a message may contain brackets itself.
        const std::size_t header = testing::message_start(text, at);
        // A line of the logger starts with "[" right after a line end; continuation lines with
        // blanks.
        std::size_t end = header;
        // Finds the line end that closes this record: the last one in the text, or one with "["
        // right after it. In "<header>a\n    b\n[..." the first line end is followed by a blank
        // and is passed over, the second ends the message "a\n    b".
        for (;;) {
            end = text.find('\n', end);
            if (end == std::string::npos || end + 1 >= text.size() || text[end + 1] == '[') {
                break;
            }
            // Steps past the line end just found; otherwise find would return the same position
            // for ever.
            ++end;
        }
        std::string message = text.substr(header, end == std::string::npos ? end : end - header);
        // Only the CR of the record's last line is dropped. Those inside a message of several
        // lines stay, so expectations for a log file contain "\r\n" and those for the stream "\n".
        if (!message.empty() && message.back() == '\r') {
            message.pop_back();
        }
        messages.push_back(message);
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return messages;
}

// For captured debugger strings: each string is parsed by itself, starting with its own header,
// and the order is kept.
std::vector<std::string> messages_of(const std::vector<std::string>& lines) {
    std::vector<std::string> messages;
    for (const auto& line : lines) {
        auto m = messages_of(line);
        messages.insert(messages.end(), m.begin(), m.end());
    }
    return messages;
}

// Polls for at least 10 seconds (2000 waits of 5 ms) before giving up. The condition is tested
// before the first wait and once more for the result, so it must bear being called repeatedly.
template <class Condition>
bool eventually(Condition condition) {
    for (int i = 0; i < 2000 && !condition(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

TEST(Logger, StartValuesDecideWhatIsAcceptedAndWhere) {
    temp_folder folder;
    debug_capture debugger;
    auto logger = std::make_shared<Logger>();
    EXPECT_EQ(logger->GetFileLevel(), level::info);
    logger->Log(level::debug, facility, "dropped");
    logger->Log(level::info, facility, "waits for the file");
    logger->Log(level::error, facility, "to the debugger at once");
    // At the start values the debugger takes the error but not the info record.
    EXPECT_EQ(messages_of(debugger.strings()), std::vector<std::string>{"to the debugger at once"});
    EXPECT_EQ(debugger.strings()[0].back(), '\n');
    EXPECT_EQ(debugger.strings()[0].find('\r'), std::string::npos);

    logger->OpenFile((folder / "a.log").wstring().c_str(), 1 << 20, level::info);
    logger->Log(level::info, facility, "after the open");
    // The error is in the file too: having gone to the debugger at once does not take a record out
    // of the queue. The debug record was never queued.
    EXPECT_EQ(messages_of(read_file(folder / "a.log")),
              (std::vector<std::string>{"waits for the file", "to the debugger at once",
                                        "after the open"}));
    // Emptying the queue into the file does not send the error to the debugger a second time.
    EXPECT_EQ(debugger.strings().size(), 1u);
}

TEST(Logger, StreamTakesInfoDebuggerTakesErrorsAndNullStops) {
    debug_capture debugger;
    captured_stream stream;
    auto logger = std::make_shared<Logger>();
    logger->SetStream(stream.get(), level::info);
    logger->Log(level::info, facility, "info");
    logger->Log(level::error, facility, "error");
    logger->Log(level::notice, facility, "two\r\nlines");
    // The CR LF inside the message becomes a plain line end, and the second line is indented to
    // stand under the first.
    EXPECT_EQ(
        messages_of(stream.text()),
        (std::vector<std::string>{"info", "error", "two\n" + std::string(64, ' ') + "lines"}));
    EXPECT_EQ(messages_of(debugger.strings()), std::vector<std::string>{"error"});
    EXPECT_EQ(stream.text().back(), '\n');
    EXPECT_EQ(stream.text().find('\r'), std::string::npos) << "no CR LF on the stream";

    logger->SetStream(nullptr, level::info);
    logger->Log(level::error, facility, "debugger only");
    EXPECT_EQ(messages_of(stream.text()).size(), 3u);
    EXPECT_EQ(messages_of(debugger.strings()),
              (std::vector<std::string>{"error", "debugger only"}));

    logger->SetDebuggerLevel(level::off);
    logger->Log(level::fatal, facility, "nowhere but the queue");
    EXPECT_EQ(debugger.strings().size(), 2u);
}

TEST(Logger, SettersCheckTheirRange) {
    auto logger = std::make_shared<Logger>();
    captured_stream stream;
    using setter = void (*)(Logger&, LogLevel);
    // Lambdas without captures convert to the plain function pointer, so one table can drive all
    // five setters.
    const struct {
        const char* name;
        setter set;
        // The file level ends at 5 where the others end at 6, so level::off is refused for the
        // file alone.
        LogLevel highest;
    } setters[] = {
        {"history", [](Logger& l, LogLevel v) { l.SetHistoryLevel(v); }, 6},
        {"debugger", [](Logger& l, LogLevel v) { l.SetDebuggerLevel(v); }, 6},
        {"file", [](Logger& l, LogLevel v) { l.SetFileLevel(v); }, 5},
        {"flush", [](Logger& l, LogLevel v) { l.SetFlushLevel(v); }, 6},
        {"stream", [](Logger& l, LogLevel v) { l.SetStream(nullptr, v); }, 6},
    };
    for (const auto& s : setters) {
        SCOPED_TRACE(s.name);
        for (LogLevel v = 0; v <= s.highest; ++v) {
            EXPECT_NO_THROW(s.set(*logger, v));
        }
        // The values just outside the range and one far off; for the file level these are -1, 6
        // and 1000.
        for (const LogLevel bad : {-1, s.highest + 1, 1000}) {
            try {
                s.set(*logger, bad);
                ADD_FAILURE() << bad << " accepted";
            } catch (const exceptions::error& e) {
                EXPECT_EQ(e.code(), 87);
            }
        }
    }
    logger->SetFileLevel(level::warning);
    EXPECT_THROW(logger->SetFileLevel(level::off), exceptions::error);
    EXPECT_EQ(logger->GetFileLevel(), level::warning) << "a refused level keeps the old one";

    // A refused stream level leaves no stream set.
    EXPECT_THROW(logger->SetStream(stream.get(), 7), exceptions::error);
    // With the debugger off and no file open, the stream is the one place where this record could
    // show.
    logger->SetDebuggerLevel(level::off);
    logger->Log(level::fatal, facility, "x");
    EXPECT_EQ(stream.text(), "");
}

// 1500 records while no file is open: each goes to the stream at once; the file then receives the
// last 1024 of them, in order, ahead of the first record logged after it opened.
TEST(Logger, PendingQueueKeepsTheNewest1024ForTheFile) {
    temp_folder folder;
    captured_stream stream;
    auto logger = std::make_shared<Logger>();
    logger->SetDebuggerLevel(level::off);
    logger->SetStream(stream.get(), level::info);
    for (int i = 0; i < 1500; ++i) {
        logger->Log(level::info, facility, "record %d", i);
    }
    // The large maximum keeps the file from rotating, which would move part of the expected lines
    // elsewhere.
    logger->OpenFile((folder / "a.log").wstring().c_str(), 1 << 30, level::info);
    EXPECT_EQ(messages_of(read_file(folder / "a.log")).size(), 0u) << "nothing before a record";
    logger->Log(level::info, facility, "the new one");

    std::vector<std::string> expected;
    // The first 1500 - 1024 = 476 records were pushed out, so the file starts with "record 476"
    // and holds 1025 messages in the end.
    for (int i = 1500 - 1024; i < 1500; ++i) {
        expected.push_back("record " + std::to_string(i));
    }
    expected.push_back("the new one");
    EXPECT_EQ(messages_of(read_file(folder / "a.log")), expected);
    const auto streamed = messages_of(stream.text());
    ASSERT_EQ(streamed.size(), 1501u) << "queued records are not written to the stream again";
    EXPECT_EQ(streamed[0], "record 0");
}

TEST(Logger, KeepsRecordsOnlyWhileAFileIsOpen) {
    temp_folder folder;
    auto logger = std::make_shared<Logger>();
    logger->SetDebuggerLevel(level::off);
    logger->SetHistoryLevel(level::info);
    logger->Log(level::info, facility, "no file yet");
    EXPECT_TRUE(logger->GetHistory().empty());

    logger->OpenFile((folder / "a.log").wstring().c_str(), 1 << 20, level::info);
    // Raised while "no file yet" is still queued. That info record then reaches the history but
    // not the file, which ends up with the error alone.
    logger->SetFileLevel(level::error);
    logger->SetDebuggerLevel(level::warning);
    {
        debug_capture debugger;
        logger->Log(level::warning, facility, "below the file level, still kept");
        logger->Log(level::error, facility, "multi\r\nline");
    }
    const LogHistory history = logger->GetHistory();
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0][5], L"no file yet") << "the queued record reached the file side first";
    EXPECT_EQ(history[1][1], L"warning");
    EXPECT_EQ(history[1][5], L"below the file level, still kept");
    // The history holds the message with a bare "\n" and no indentation; CR LF and the blanks
    // belong to the file's form.
    EXPECT_EQ(history[2][5], L"multi\nline");
    EXPECT_EQ(history[2][3], std::to_wstring(GetCurrentProcessId()));
    EXPECT_EQ(messages_of(read_file(folder / "a.log")),
              std::vector<std::string>{"multi\r\n" + std::string(64, ' ') + "line"});
}

TEST(Logger, FormatsNarrowWideAndExceptionMessages) {
    captured_stream stream;
    auto logger = std::make_shared<Logger>();
    logger->SetDebuggerLevel(level::off);
    logger->SetStream(stream.get(), level::info);
    logger->LogW(level::info, facility, L"%s has %d", L"caf\u00e9", 2);
    // In a narrow format %ls and %S both take wide text and %hs takes narrow text.
    logger->Log(level::info, facility, "%ls|%S|%hs", L"\u00e9", L"x", "n");
    // An empty format adds no blank line: the message starts with the exception itself.
    logger->LogException(level::error, facility, exceptions::error(5, "Cannot create event"), "");
    logger->LogException(level::error, facility, std::runtime_error("inner"), "Step %d", 3);
    // An error made from a code alone gives no "Exception:" line, just as the runtime_error above
    // gives no "Code:" line. The code is shown in hex and decimal, 0x57 being 87.
    logger->LogExceptionW(level::error, facility, exceptions::error(87), L"%s", L"wide");
    EXPECT_EQ(
        messages_of(stream.text()),
        (std::vector<std::string>{
            "caf\xc3\xa9 has 2", "\xc3\xa9|x|n",
            "Exception: Cannot create event\n" + std::string(64, ' ') + "Code: 0x00000005 (5)",
            "Step 3\n" + std::string(64, ' ') + "Exception: inner",
            "wide\n" + std::string(64, ' ') + "Code: 0x00000057 (87)"}));
}

TEST(Logger, StreamBuildsOneRecordWhenItGoesOutOfScope) {
    captured_stream stream;
    auto logger = std::make_shared<Logger>();
    logger->SetDebuggerLevel(level::off);
    logger->SetStream(stream.get(), level::info);
    {
        LogStream builder = logger->Stream(level::notice, facility);
        builder << L"wide \u00e9 " << std::int32_t{60} << " narrow " << std::int64_t{-1} << " "
                << 42u;
        EXPECT_EQ(stream.text(), "");
    }
    EXPECT_EQ(messages_of(stream.text()),
              std::vector<std::string>{"wide \xc3\xa9 60 narrow -1 42"});
    EXPECT_NE(stream.text().find("[notice ]"), std::string::npos);

    const exceptions::error failure(5, "Cannot create event");
    // The temporary stream dies at the end of this statement, so its record is out before the next
    // line. The exception is given first but comes after the streamed text.
    logger->Stream(level::error, facility).exception(failure) << "while " << L"dumping";
    EXPECT_EQ(messages_of(stream.text()).back(), "while dumping\n" + std::string(64, ' ') +
                                                     "Exception: Cannot create event\n" +
                                                     std::string(64, ' ') + "Code: 0x00000005 (5)");

    // Not accepted: nothing at all.
    logger->Stream(level::debug, facility) << "dropped";
    EXPECT_EQ(messages_of(stream.text()).size(), 2u);
    // Without a logger: nothing, and nothing fails.
    {
        LogStream orphan(nullptr, level::fatal, facility);
        orphan << "nowhere" << 1;
    }
    EXPECT_EQ(messages_of(stream.text()).size(), 2u);
}

TEST(Logger, AnswersValidityWithAnErrorAndStreamsOnlyWhenShared) {
    auto shared = std::make_shared<Logger>();
    try {
        shared->IsValid();
        ADD_FAILURE() << "no error";
    } catch (const exceptions::error& e) {
        EXPECT_EQ(e.code(), 120);
    }
    // An object on the stack has no shared_ptr owner, and Stream needs one; the other tests create
    // their loggers with make_shared for this reason.
    Logger unshared;
    EXPECT_THROW(unshared.Stream(level::info, facility), std::bad_weak_ptr);
}

// Asynchronous mode, no file: the worker writes the stream output; the records are gone when a
// file opens later.
TEST(LoggerAsync, WorkerWritesImmediateOutputsAndKeepsNothingForALaterFile) {
    temp_folder folder;
    captured_stream stream;
    auto logger = std::make_shared<Logger>();
    logger->SetDebuggerLevel(level::off);
    logger->SetStream(stream.get(), level::info);
    logger->StartAsyncWriting();
    logger->StartAsyncWriting();  // a second call changes nothing
    for (int i = 0; i < 10; ++i) {
        logger->Log(level::info, facility, "async %d", i);
    }
    // The file may be opened only after all ten records are out, or some could still be queued and
    // end up in it.
    ASSERT_TRUE(eventually([&] { return messages_of(stream.text()).size() == 10; }));
    logger->OpenFile((folder / "a.log").wstring().c_str(), 1 << 20, level::info);
    logger->Log(level::info, facility, "after the open");
    // Drops the last reference, so the worker has finished before the file and the stream are
    // read.
    logger.reset();
    EXPECT_EQ(messages_of(read_file(folder / "a.log")), std::vector<std::string>{"after the open"});
    EXPECT_EQ(messages_of(stream.text()).size(), 11u);
}

// Destroying the logger right after logging: the worker writes everything queued, in order,
// before it ends.
TEST(LoggerAsync, DestroyedLoggerWritesEverythingQueued) {
    temp_folder folder;
    auto logger = std::make_shared<Logger>();
    logger->SetDebuggerLevel(level::off);
    logger->OpenFile((folder / "a.log").wstring().c_str(), 1 << 30, level::info);
    logger->StartAsyncWriting();
    std::vector<std::string> expected;
    for (int i = 0; i < 1000; ++i) {
        logger->Log(level::info, facility, "line %d", i);
        expected.push_back("line " + std::to_string(i));
    }
    logger.reset();
    EXPECT_EQ(messages_of(read_file(folder / "a.log")), expected);
}

TEST(LoggerAsync, ManyThreadsLoggingLoseNothingBelowTheQueueCapacity) {
    temp_folder folder;
    auto logger = std::make_shared<Logger>();
    logger->SetDebuggerLevel(level::off);
    logger->OpenFile((folder / "a.log").wstring().c_str(), 1 << 30, level::info);
    logger->StartAsyncWriting();
    constexpr int threads_count = 4;
    constexpr int per_thread = 200;  // 800 records: the queue never has to drop any
    std::vector<std::thread> threads;
    for (int t = 0; t < threads_count; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                logger->Log(level::info, facility, "t%d n%d", t, i);
            }
        });
    }
    // The threads use the logger variable by reference, so they must end before it is reset.
    for (auto& t : threads) {
        t.join();
    }
    logger.reset();
    const auto messages = messages_of(read_file(folder / "a.log"));
    ASSERT_EQ(messages.size(), std::size_t{threads_count * per_thread});
    // The next number due from each thread. Threads may interleave freely: "t0 n0", "t1 n0", "t0
    // n1" passes, while a skipped, repeated or swapped number within one thread fails.
    std::vector<int> next(threads_count, 0);
    for (const auto& m : messages) {
        int t = -1;
        int n = -1;
        ASSERT_EQ(std::sscanf(m.c_str(), "t%d n%d", &t, &n), 2) << m;
        ASSERT_EQ(n, next[t]++) << "thread " << t << " out of order";
    }
}

// Synchronous mode from several threads with a small maximum: writes and rotations are
// serialised, so every line in the live file and in the ".old" one is whole.
TEST(LoggerSync, ConcurrentThreadsRotatingKeepEveryLineWhole) {
    temp_folder folder;
    auto logger = std::make_shared<Logger>();
    logger->SetDebuggerLevel(level::off);
    // The 1200 lines take at least 87 bytes each, over 100,000 in all, so a maximum of 4096 forces
    // many rotations. Earlier lines are lost with them, which is why the test checks that lines
    // are whole and not how many there are.
    logger->OpenFile((folder / "a.log").wstring().c_str(), 4096, level::info);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                logger->Log(level::info, facility, "thread %d line %d %s", t, i, "payload");
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (const char* name : {"a.log", "a.log.old"}) {
        SCOPED_TRACE(name);
        const std::string bytes = read_file(folder / name);
        // The file begun by a rotation needs a byte order mark of its own, as does the one moved
        // aside.
        ASSERT_EQ(bytes.rfind("\xEF\xBB\xBF", 0), 0u);
        const auto messages = messages_of(bytes);
        EXPECT_FALSE(messages.empty());
        for (const auto& m : messages) {
            int t = -1;
            int n = -1;
            char tail[16] = {};
            // A torn or mixed line fails to give all three fields or the exact tail. The width 15
            // leaves room for the terminator in tail.
            ASSERT_EQ(std::sscanf(m.c_str(), "thread %d line %d %15s", &t, &n, tail), 3) << m;
            EXPECT_STREQ(tail, "payload");
        }
    }
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        static_cast<void>(entry);
        ++files;
    }
    EXPECT_EQ(files, 2u) << "no temporary file is left behind";
}

}  // namespace
}  // namespace ozm::log
