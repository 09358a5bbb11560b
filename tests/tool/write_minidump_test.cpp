// The minidump writer call in process: its errors, what it leaves behind, and (through the
// platform's seam that makes MiniDumpWriteDump fail) the retry ladder with its comment lines.
#include "tool/write_minidump.h"

#include "child_process.h"
#include "common/exceptions.h"
#include "minidump_reader.h"

#include <platform/testing.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include <csignal>

#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ozm::tool::testing {
namespace {

using ozm::minidump::test::minidump_file;

namespace fs = std::filesystem;

// The iterator's own descriptor is in the count as well. It is there on each call, so two counts
// can be compared, but a single one is too high by one.
std::size_t open_descriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

dump_options options_for(int pid, const std::string& dump_file) {
    dump_options options;
    options.pid = pid;
    options.thread_id = pid;
    options.min_interval = 60;
    // Widens byte by byte, which is right for ASCII paths only: a two-byte UTF-8 character would
    // turn into two wide ones.
    options.dump_file = std::wstring(dump_file.begin(), dump_file.end());
    return options;
}

TEST(WriteMinidump, ProcessThatDoesNotExistRaisesFourAndCreatesNoFile) {
    temp_folder folder;
    const int pid = unused_pid();
    try {
        write_minidump(options_for(pid, folder.file("x.dmp")));
        FAIL() << "no error raised";
    } catch (const ozm::exceptions::error& e) {
        EXPECT_EQ(e.code(), 4);
        EXPECT_EQ(std::string(e.what()),
                  "Failed to open process with id " + std::to_string(pid) + ", error code: 87");
    }
    EXPECT_FALSE(fs::exists(folder.file("x.dmp")));
}

TEST(WriteMinidump, MissingFolderRaisesFiveAndClosesTheProcessHandle) {
    temp_folder folder;
    const std::string dump_file = folder.file("missing/x.dmp");
    // Taken right before the call, so the comparison at the end sees just what the writer leaves
    // open.
    const std::size_t before = open_descriptors();
    try {
        // The test's own process surely exists, so opening it succeeds and the missing folder is
        // what raises the error. No child is started whose descriptors could disturb the count.
        write_minidump(options_for(getpid(), dump_file));
        FAIL() << "no error raised";
    } catch (const ozm::exceptions::error& e) {
        EXPECT_EQ(e.code(), 5);
        EXPECT_EQ(std::string(e.what()),
                  "Dump file '" + dump_file + "' could not be created, error code: 3");
    }
    EXPECT_EQ(open_descriptors(), before) << "the process handle was not closed";
}

using ozm::platform::testing::dbghelp_seams;
using ozm::platform::testing::minidump_call;
using ozm::platform::testing::pss_mode;

// The retry lines in the comment print this code as 0x70, the final error text as decimal 112.
constexpr DWORD kDiskFull = 112;  // ERROR_DISK_FULL, 0x70

const std::wstring kLimitedLine =
    L"Failed to dump process with error 0x70, retrying with limited dump content settings...\r\n";
const std::wstring kMinimalLine =
    L"Failed to dump process with error 0x70, retrying with minimal content settings...\r\n";

TEST(WriteMinidump, RetriesWithLessContentAndRecordsEachFailureInTheComment) {
    temp_folder folder;
    child_process target = child_process::start({"/bin/sleep", "60"});
    dbghelp_seams seams;
    // The first two calls fail and the third goes through, so the last rung of the ladder writes a
    // real file.
    seams.fail_next(2, kDiskFull);
    const std::string dump_file = folder.file("x.dmp");
    write_minidump(options_for(target.pid(), dump_file));

    const std::vector<minidump_call> calls = seams.calls();
    ASSERT_EQ(calls.size(), 3u);
    // Each attempt keeps a subset of the bits before it: 0x41960 loses 0x41800 and leaves 0x160,
    // and the last attempt asks for none.
    EXPECT_EQ(calls[0].dump_type, 0x41960u);
    EXPECT_EQ(calls[1].dump_type, 0x160u);
    EXPECT_EQ(calls[2].dump_type, 0x0u);
    EXPECT_EQ(calls[0].comment, L"Dumped by Ostrel");
    EXPECT_EQ(calls[1].comment, L"Dumped by Ostrel" + kLimitedLine);
    EXPECT_EQ(calls[2].comment, L"Dumped by Ostrel" + kLimitedLine + kMinimalLine);
    for (const minidump_call& call : calls) {
        EXPECT_EQ(call.process_id, static_cast<DWORD>(target.pid()));
        EXPECT_FALSE(call.exception) << "exception_ptr 0 passes no exception information";
    }

    // The third attempt wrote the dump, with the comment that tells of the two before it.
    std::optional<minidump_file> dump;
    ASSERT_NO_THROW(dump.emplace(minidump_file::load(dump_file)));
    // The comment is plain ASCII (checked above), one UTF-16 unit per character.
    EXPECT_EQ(dump->comment(), std::u16string(calls[2].comment.begin(), calls[2].comment.end()));
    EXPECT_EQ(dump->flags(), 0x0u);
}

TEST(WriteMinidump, ThreeFailuresRaiseSixAndKeepTheFile) {
    temp_folder folder;
    child_process target = child_process::start({"/bin/sleep", "60"});
    dbghelp_seams seams;
    // Three failures use up all attempts, so the error reaches the caller.
    seams.fail_next(3, kDiskFull);
    dump_options options = options_for(target.pid(), folder.file("x.dmp"));
    options.dump_level = 1;
    options.handle_data = true;
    options.data_segs = true;
    options.comment = L"caf\u00e9";
    // A value other than 0 makes the writer pass exception information, which the check of
    // calls[0] sees.
    options.exception_ptr = 0x7ffd0000;
    try {
        write_minidump(options);
        FAIL() << "no error raised";
    } catch (const ozm::exceptions::error& e) {
        EXPECT_EQ(e.code(), 6);
        EXPECT_STREQ(e.what(), "MiniDumpWriteDump failed, error: 112");
    }
    const std::vector<minidump_call> calls = seams.calls();
    ASSERT_EQ(calls.size(), 3u);
    // The options add 0x7 to the usual 0x41960. The second attempt keeps all three low bits
    // (0x167), the third only 0x5 of them.
    EXPECT_EQ(calls[0].dump_type, 0x41967u);
    EXPECT_EQ(calls[1].dump_type, 0x167u);
    EXPECT_EQ(calls[2].dump_type, 0x5u) << "both switches survive the two reductions";
    EXPECT_EQ(calls[2].comment, L"Dumped by Ostrel\r\ncaf\u00e9" + kLimitedLine + kMinimalLine);
    EXPECT_TRUE(calls[0].exception);
    EXPECT_TRUE(fs::exists(folder.file("x.dmp")));
}

// A process that holds the target as its tracer until it is killed.
class other_tracer {
  public:
    // Returns once the child has reported whether it holds the target. If the pipe or the fork
    // fails, holding() stays false and the destructor has nothing to end.
    explicit other_tracer(pid_t target) {
        int ready[2];
        if (pipe(ready) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            // The result goes through the pipe as one byte, sent only after the attempt, so the
            // parent cannot go on before the matter is decided.
            const char held = ptrace(PTRACE_SEIZE, target, nullptr, nullptr) == 0 ? 1 : 0;
            if (write(ready[1], &held, 1) != 1) {
                // _exit leaves out the exit handlers and stream buffers that the child inherited
                // from the test program.
                _exit(1);
            }
            // The kernel releases the target when its tracer ends, so the child has to stay alive.
            // pause() returns after a handled signal, hence the loop.
            for (;;) {
                pause();
            }
        }
        char held = 0;
        // The pid is checked first: after a failed fork nobody would write, and the read would
        // block.
        holding_ = pid_ > 0 && read(ready[0], &held, 1) == 1 && held == 1;
        close(ready[0]);
        close(ready[1]);
    }
    ~other_tracer() {
        // The check is vital: kill() with -1 would signal every process the user may signal.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            // Reaps the killed child, so no zombie is left; once it is gone, the target is free
            // again.
            waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would kill and wait for the same pid a second time.
    other_tracer(const other_tracer&) = delete;
    other_tracer& operator=(const other_tracer&) = delete;
    bool holding() const { return holding_; }

  private:
    pid_t pid_ = -1;
    bool holding_ = false;
};

// No failure is injected here: the target really cannot be traced, and the seam only watches.
TEST(WriteMinidump, TargetHeldByAnotherTracerFailsEveryAttemptWithItsLinesInTheComment) {
    temp_folder folder;
    child_process target = child_process::start({"/bin/sleep", "60"});
    // Declared after the target and so destroyed before it: the tracer lets go before the target
    // is cleaned up.
    other_tracer tracer(target.pid());
    // Where the system forbids the tracing, the test stops here and does not go on with a target
    // that nobody holds.
    ASSERT_TRUE(tracer.holding());
    dbghelp_seams seams;
    try {
        write_minidump(options_for(target.pid(), folder.file("x.dmp")));
        FAIL() << "no error raised";
    } catch (const ozm::exceptions::error& e) {
        EXPECT_EQ(e.code(), 6);
        EXPECT_STREQ(e.what(), "MiniDumpWriteDump failed, error: 5");
    }
    const std::vector<minidump_call> calls = seams.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].comment,
              L"Dumped by Ostrel"
              L"Failed to dump process with error 0x5, retrying with limited dump content "
              L"settings...\r\n"
              L"Failed to dump process with error 0x5, retrying with minimal content "
              L"settings...\r\n");
    EXPECT_TRUE(fs::exists(folder.file("x.dmp")));
}

TEST(WriteMinidump, LiveProcessIsDumpedWhenSnapshotsAreMissingOrFail) {
    temp_folder folder;
    child_process target = child_process::start({"/bin/sleep", "60"});
    for (const pss_mode mode : {pss_mode::hidden, pss_mode::failing}) {
        SCOPED_TRACE(static_cast<int>(mode));
        // A new seam for each mode, so the list of calls starts empty and the count of one below
        // holds in both rounds.
        dbghelp_seams seams;
        seams.set_pss(mode, ERROR_ACCESS_DENIED);
        const std::string dump_file = folder.file("live.dmp");
        write_minidump(options_for(target.pid(), dump_file));
        const std::vector<minidump_call> calls = seams.calls();
        // One call means that the lack of a snapshot is no failed attempt: the live process is
        // dumped at once, without going down the retry ladder.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_FALSE(calls[0].callback) << "no callback information without a snapshot";
        EXPECT_FALSE(calls[0].snapshot);
        EXPECT_NO_THROW(minidump_file::load(dump_file));
    }
}

}  // namespace
}  // namespace ozm::tool::testing
