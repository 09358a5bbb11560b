// MiniDumpWriteDump end to end: real process and file handles, the comment as wide text, the
// exception pointers of a crashed child, the snapshot callback, the documented error codes, and
// the test seams the tool's own tests rely on.
#include "child_process.h"
#include "minidump_reader.h"

#include <windows.h>
#include <dbghelp.h>
#include <processsnapshot.h>
#include <platform/testing_dbghelp.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <unistd.h>

namespace {

using ozm::minidump::test::child_process;
using ozm::minidump::test::minidump_file;

// These tests run MiniDumpWriteDump against a live child and check the result from two sides: the
// file it writes, read back through minidump_file, and the calls recorded by dbghelp_seams. Each
// test starts a dump_target, opens a process handle on it and, for nearly every dump, goes through
// write_dump, which creates the file, attaches the comment and returns the last error with the
// result. The child must have reached "ready" before it is dumped, since its threads are parked by
// then. Handles close through handle_holder, while the dump file is removed by each test itself.
struct handle_holder {
    HANDLE h;
    ~handle_holder() {
        // Both values mean there is nothing to close: OpenProcess reports failure with null,
        // CreateFileW with INVALID_HANDLE_VALUE.
        if (h != nullptr && h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
        }
    }
};

// The name depends only on the test process, so parallel test processes stay apart, but tests
// within one process share it and must remove the file when done.
std::string temp_path() {
    return ::testing::TempDir() + "minidump_dbghelp_" + std::to_string(::getpid()) + ".dmp";
}

// Widens byte by byte without decoding, so only ASCII text comes through unchanged.
std::wstring wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

struct call_result {
    BOOL ok;
    DWORD error;
};

call_result write_dump(HANDLE process, DWORD pid, const std::string& path, DWORD type,
                       const std::wstring& comment,
                       PMINIDUMP_EXCEPTION_INFORMATION exception = nullptr,
                       PMINIDUMP_CALLBACK_INFORMATION callback = nullptr) {
    // CREATE_ALWAYS empties an existing file, so one test can call this repeatedly with the same
    // path. The file is created even when the dump then fails.
    handle_holder file{CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
    EXPECT_NE(file.h, INVALID_HANDLE_VALUE);
    // The size is in bytes and counts the terminator: L"x" gives (1 + 1) * sizeof(WCHAR). The
    // stream only points at the caller's string, which outlives the call.
    MINIDUMP_USER_STREAM stream{CommentStreamW,
                                static_cast<ULONG>((comment.size() + 1) * sizeof(WCHAR)),
                                const_cast<WCHAR*>(comment.c_str())};
    MINIDUMP_USER_STREAM_INFORMATION streams{1, &stream};
    // Clears any older code, so that the error returned can't be left over from an earlier call.
    SetLastError(0);
    const BOOL ok = MiniDumpWriteDump(process, pid, file.h, static_cast<MINIDUMP_TYPE>(type),
                                      exception, &streams, callback);
    // The error is read before the file's holder closes the handle, so closing can't change it.
    return {ok, GetLastError()};
}

TEST(MiniDumpWriteDump, DumpsAProcessWithItsCommentAndException) {
    child_process child({DUMP_TARGET, "crash", std::to_string(SIGSEGV)}, false);
    // The child prints "ready" just before it faults, and its signal handler writes the "crash"
    // line afterwards, so the two are read in that order. Both numbers on the crash line are hex:
    // the thread id, then the record's address.
    child.read_until("ready");
    const auto crash = child.read_until("crash");
    const auto tid = static_cast<DWORD>(std::stoul(crash[1], nullptr, 16));
    const auto record = std::stoull(crash[2], nullptr, 16);

    handle_holder process{OpenProcess(0x02000000, FALSE, static_cast<DWORD>(child.pid()))};
    ASSERT_NE(process.h, nullptr);
    // The record address is valid in the child only, hence TRUE for client pointers: it has to be
    // read from the child's memory.
    MINIDUMP_EXCEPTION_INFORMATION exception{
        tid, reinterpret_cast<PEXCEPTION_POINTERS>(static_cast<std::uintptr_t>(record)), TRUE};
    const std::string path = temp_path();
    // The emoji checks the conversion to UTF-16: U+1F600 doesn't fit in 16 bits and becomes the
    // pair D83D DE00, while the accented letter stays one unit.
    const std::wstring comment = L"Dumped by test\r\ncaf\u00e9 \U0001F600";
    const auto r =
        write_dump(process.h, static_cast<DWORD>(child.pid()), path, 0x41960, comment, &exception);
    ASSERT_TRUE(r.ok) << r.error;
    const auto dump = minidump_file::load(path);
    std::filesystem::remove(path);
    EXPECT_EQ(dump.comment(), u"Dumped by test\r\ncaf\u00e9 \U0001F600");
    EXPECT_EQ(dump.flags(), 0x41960u);
    const auto e = dump.exception();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->tid, tid);
    EXPECT_EQ(e->code, static_cast<std::uint32_t>(SIGSEGV));
    // The child faults by writing to 0x1234, so this is the address of the bad access, not of the
    // instruction.
    EXPECT_EQ(e->address, 0x1234u);
}

TEST(MiniDumpWriteDump, FailuresGiveDocumentedErrorCodes) {
    child_process child({DUMP_TARGET, "threads", "1"});
    const auto pid = static_cast<DWORD>(child.pid());
    handle_holder process{OpenProcess(0x02000000, FALSE, pid)};
    ASSERT_NE(process.h, nullptr);
    const std::string path = temp_path();

    // A main thread's id equals its process id, so the thread is valid here and only the pointer
    // is bad.
    MINIDUMP_EXCEPTION_INFORMATION unreadable{pid, reinterpret_cast<PEXCEPTION_POINTERS>(0x10),
                                              TRUE};
    EXPECT_EQ(write_dump(process.h, pid, path, 0, L"x", &unreadable).error, 299u);
    // The pointer is just as bad, but thread 1 isn't the child's, and that error is the one
    // expected to be reported.
    MINIDUMP_EXCEPTION_INFORMATION stranger{1, reinterpret_cast<PEXCEPTION_POINTERS>(0x10), TRUE};
    EXPECT_EQ(write_dump(process.h, pid, path, 0, L"x", &stranger).error,
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(write_dump(GetCurrentProcess(), GetCurrentProcessId(), path, 0, L"x").error,
              static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_EQ(write_dump(process.h, pid + 1, path, 0, L"x").error,
              static_cast<DWORD>(ERROR_INVALID_PARAMETER))
        << "an id that is not the handle's";
    // Called directly, because write_dump always passes the handle of a file it opened itself.
    SetLastError(0);
    EXPECT_FALSE(
        MiniDumpWriteDump(process.h, pid, nullptr, MiniDumpNormal, nullptr, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    // Writes to /dev/full fail with "no space left", which must come back as the Windows disk-full
    // code.
    handle_holder full{CreateFileW(L"/dev/full", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr)};
    ASSERT_NE(full.h, INVALID_HANDLE_VALUE);
    SetLastError(0);
    EXPECT_FALSE(
        MiniDumpWriteDump(process.h, pid, full.h, MiniDumpNormal, nullptr, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    // The failed calls must leave the child running, not stopped.
    EXPECT_TRUE(child.ping());

    // This comes last because the checks above need a live child. The process handle stays open
    // past the child's end.
    child.kill_and_reap();
    EXPECT_EQ(write_dump(process.h, pid, path, 0, L"x").error, 1067u) << "the process has exited";
    std::filesystem::remove(path);
}

// Counts the snapshot question in the int behind param and answers it with S_FALSE, which stands
// for "yes, a snapshot". Other callback types get TRUE with the output untouched.
BOOL CALLBACK answer_snapshot(PVOID param, PMINIDUMP_CALLBACK_INPUT input,
                              PMINIDUMP_CALLBACK_OUTPUT output) {
    auto* asked = static_cast<int*>(param);
    if (input->CallbackType == IsProcessSnapshotCallback) {
        ++*asked;
        output->Status = S_FALSE;
    }
    return TRUE;
}

TEST(MiniDumpWriteDump, AsksTheCallbackWhetherTheHandleIsASnapshot) {
    ozm::platform::testing::dbghelp_seams seams;
    child_process child({DUMP_TARGET, "threads", "1"});
    const auto pid = static_cast<DWORD>(child.pid());
    handle_holder process{OpenProcess(0x02000000, FALSE, pid)};
    int asked = 0;
    MINIDUMP_CALLBACK_INFORMATION callback{answer_snapshot, &asked};
    const std::string path = temp_path();
    EXPECT_TRUE(write_dump(process.h, pid, path, 0, L"c", nullptr, &callback).ok);
    EXPECT_EQ(asked, 1);
    std::filesystem::remove(path);
    const auto calls = seams.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].callback);
    EXPECT_TRUE(calls[0].snapshot);
}

TEST(MiniDumpWriteDump, SeamsFailCallsAndRecordThem) {
    ozm::platform::testing::dbghelp_seams seams;
    child_process child({DUMP_TARGET, "threads", "1"});
    const auto pid = static_cast<DWORD>(child.pid());
    handle_holder process{OpenProcess(0x02000000, FALSE, pid)};
    const std::string path = temp_path();
    // The first two dumps fail with this code and the third goes through. All three are recorded,
    // failures included.
    seams.fail_next(2, ERROR_DISK_FULL);
    EXPECT_EQ(write_dump(process.h, pid, path, 0x41960, L"one").error,
              static_cast<DWORD>(ERROR_DISK_FULL));
    // The file exists because write_dump created it before the injected failure.
    EXPECT_EQ(std::filesystem::file_size(path), 0u) << "an injected failure writes nothing";
    EXPECT_EQ(write_dump(process.h, pid, path, 0x160, L"two").error,
              static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_TRUE(write_dump(process.h, pid, path, 0x0, L"three").ok);
    EXPECT_GT(std::filesystem::file_size(path), 0u);
    std::filesystem::remove(path);
    const auto calls = seams.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].dump_type, 0x41960u);
    EXPECT_EQ(calls[1].dump_type, 0x160u);
    EXPECT_EQ(calls[2].dump_type, 0x0u);
    EXPECT_EQ(calls[1].comment, L"two");
    EXPECT_EQ(calls[2].process_id, pid);
    EXPECT_FALSE(calls[0].exception);

    // Starts as a non-null value, so the check below proves that the failing call clears it.
    HPSS snapshot = reinterpret_cast<HPSS>(1);
    EXPECT_EQ(PssCaptureSnapshot(process.h, PSS_CAPTURE_THREADS, CONTEXT_ALL, &snapshot),
              static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_EQ(snapshot, nullptr);
    seams.set_pss(ozm::platform::testing::pss_mode::failing, ERROR_ACCESS_DENIED);
    EXPECT_EQ(PssCaptureSnapshot(process.h, PSS_CAPTURE_VA_CLONE, CONTEXT_ALL, &snapshot),
              static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

}  // namespace
