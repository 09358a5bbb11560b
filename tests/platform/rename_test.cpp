// Renaming by handle through NtSetInformationFile, found in "ntdll" as callers find it: replace and
// no-replace, the record's length checks, access, and a file that another process moved first.
#include "temp_folder.h"

#include <windows.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using set_information_file = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG,
                                              FILE_INFORMATION_CLASS);

// Either lookup can come back null, and nothing is checked here; SetUp asserts on the result
// before a test calls through it.
set_information_file find_function() {
    // gcc accepts any function pointer cast through the generic void (*)().
    return reinterpret_cast<set_information_file>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"ntdll"), "NtSetInformationFile")));
}

// A rename record for `name`, sized as the documentation asks: the record plus the name's bytes.
std::vector<unsigned char> rename_record(const std::wstring& name, bool replace) {
    // The record counts its name in bytes, not characters, and without a terminator: "x.log" gives
    // 5 * sizeof(WCHAR).
    const std::size_t bytes = name.size() * sizeof(WCHAR);
    // sizeof already covers the start of FileName, so the buffer ends a little past the name; the
    // vector zero-fills that rest.
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFORMATION) + bytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<ULONG>(bytes);
    std::memcpy(info->FileName, name.data(), bytes);
    return buffer;
}

// Each test gets a fresh folder holding a.tmp with "new" and a.log with "old", so the text found
// at a path afterwards tells which file ended up there.
class Rename : public ::testing::Test {
  protected:
    void SetUp() override {
        rename = find_function();
        ASSERT_NE(rename, nullptr);
        // The temporary stream closes at the end of the statement, so the text is written out
        // before a test opens the file.
        std::ofstream(dir.narrow("a.tmp")) << "new";
        std::ofstream(dir.narrow("a.log")) << "old";
    }
    // Access is the only thing that varies: a rename needs DELETE, and RefusedRequests leaves it
    // out to be turned down.
    HANDLE open_with(DWORD access) {
        return CreateFileW(dir.wide("a.tmp").c_str(), access, FILE_SHARE_READ | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    // Returns the call's own status, while iosb receives the status block, so a test can compare
    // the two. The record is local and only has to last for the call.
    NTSTATUS run(HANDLE h, const std::wstring& name, bool replace, IO_STATUS_BLOCK* iosb) {
        auto record = rename_record(name, replace);
        return rename(h, iosb, record.data(), static_cast<ULONG>(record.size()),
                      FileRenameInformation);
    }
    // A file that is missing reads as an empty string, so comparing with "new" or "old" also
    // proves that the file exists.
    static std::string content(const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    temp_folder dir;
    // Inside the tests this member hides the C library function of the same name, which is why the
    // forked child spells out std::rename.
    set_information_file rename = nullptr;
};

TEST_F(Rename, NoReplaceCollidesAndReplaceMoves) {
    HANDLE h = open_with(DELETE | GENERIC_READ);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    IO_STATUS_BLOCK iosb{};
    // An arbitrary marker; it must survive both the failing and the succeeding rename below.
    SetLastError(1234);
    EXPECT_EQ(run(h, L"a.log", false, &iosb), STATUS_OBJECT_NAME_COLLISION);
    EXPECT_EQ(iosb.Status, STATUS_OBJECT_NAME_COLLISION);
    EXPECT_EQ(content(dir.narrow("a.log")), "old");
    EXPECT_EQ(run(h, L"a.log", true, &iosb), STATUS_SUCCESS);
    EXPECT_EQ(iosb.Status, STATUS_SUCCESS);
    EXPECT_EQ(GetLastError(), 1234u);  // native calls leave the last error alone
    EXPECT_EQ(content(dir.narrow("a.log")), "new");
    EXPECT_FALSE(std::filesystem::exists(dir.narrow("a.tmp")));
    // The handle follows its file: a second rename starts from the new name.
    EXPECT_EQ(run(h, dir.wide("b.log"), false, &iosb), STATUS_SUCCESS);
    EXPECT_EQ(content(dir.narrow("b.log")), "new");
    CloseHandle(h);
}

TEST_F(Rename, FollowsAFileThatAnotherProcessMoved) {
    // Opened before the move, so the handle has to lead to the file itself and not to the path it
    // was opened by.
    HANDLE h = open_with(DELETE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::filesystem::create_directory(dir.path() / "elsewhere");
    const std::string moved = dir.narrow("elsewhere/moved.tmp");
    // The move happens in a separate process, so nothing in this one can have recorded the new
    // path. The child leaves through _exit, which skips the destructors and exit handlers it
    // inherited from the test run.
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(std::rename(dir.narrow("a.tmp").c_str(), moved.c_str()) == 0 ? 0 : 1);
    }
    int status = 0;
    // Waiting here orders the steps: the file has moved before the rename by handle starts.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    IO_STATUS_BLOCK iosb{};
    // A bare name is resolved in the folder where the file is now, so final.log appears in
    // "elsewhere" and not beside the original a.tmp.
    EXPECT_EQ(run(h, L"final.log", false, &iosb), STATUS_SUCCESS);
    EXPECT_EQ(content(dir.narrow("elsewhere/final.log")), "new");
    EXPECT_FALSE(std::filesystem::exists(moved));
    CloseHandle(h);
}

TEST_F(Rename, RefusedRequests) {
    HANDLE no_delete = open_with(GENERIC_READ | GENERIC_WRITE);
    HANDLE h = open_with(DELETE);
    std::filesystem::create_directory(dir.path() / "folder");
    IO_STATUS_BLOCK iosb{};
    EXPECT_EQ(run(no_delete, L"x.log", false, &iosb), STATUS_ACCESS_DENIED);
    // Asking to replace does not extend to directories: an existing folder under the target name
    // still refuses the rename.
    EXPECT_EQ(run(h, L"folder", true, &iosb), STATUS_ACCESS_DENIED);
    EXPECT_EQ(run(h, L"", false, &iosb), STATUS_OBJECT_NAME_INVALID);
    // A relative name may not contain a separator. The full path on the next line is well formed,
    // so it fails later, on its missing parent folder.
    EXPECT_EQ(run(h, L"sub/x.log", false, &iosb), STATUS_OBJECT_PATH_SYNTAX_BAD);
    EXPECT_EQ(run(h, dir.wide("missing/x.log"), false, &iosb), STATUS_OBJECT_PATH_NOT_FOUND);
    EXPECT_EQ(run(nullptr, L"x.log", false, &iosb), STATUS_INVALID_HANDLE);

    auto record = rename_record(L"x.log", false);
    // With 8-byte handles the name starts at offset 20, so 19 bytes cut off the fixed part of the
    // record, while 22 bytes cover it but leave only 2 for the name.
    EXPECT_EQ(rename(h, &iosb, record.data(), 19, FileRenameInformation),
              STATUS_INFO_LENGTH_MISMATCH);
    EXPECT_EQ(rename(h, &iosb, record.data(), 22, FileRenameInformation),
              STATUS_INVALID_PARAMETER);  // the name runs past the buffer
    // Record and length are valid here, which leaves the information class as the only reason to
    // refuse.
    EXPECT_EQ(rename(h, &iosb, record.data(), static_cast<ULONG>(record.size()),
                     static_cast<FILE_INFORMATION_CLASS>(4)),
              STATUS_INVALID_INFO_CLASS);
    // None of the refused calls may have moved the file.
    EXPECT_TRUE(std::filesystem::exists(dir.narrow("a.tmp")));
    CloseHandle(no_delete);
    CloseHandle(h);
}

}  // namespace
