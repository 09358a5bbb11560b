// Files on real temporary folders: dispositions and their last errors, permissions of new files,
// reads at offsets and at the end of file, append-only writes, access checks, attributes, times,
// and full and long path names.
#include "temp_folder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes a file handle at the end of a scope.
class file_holder {
  public:
    // Takes ownership, so callers must not close the handle themselves. INVALID_HANDLE_VALUE is
    // accepted, which lets a test hold the result of a failed open and ask valid() about it.
    explicit file_holder(HANDLE h) : h_(h) {}
    ~file_holder() {
        if (h_ != INVALID_HANDLE_VALUE) {
            CloseHandle(h_);
        }
    }
    // A copy would close the same handle a second time.
    file_holder(const file_holder&) = delete;
    file_holder& operator=(const file_holder&) = delete;
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE h_;
};

// The stream is a temporary, so the text is written out and the file closed by the end of the
// statement. An existing file is truncated and rewritten in place, so handles already open on it
// see the new content.
void write_text(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A missing file reads as an empty string, so tests that care about the difference check for
// existence separately.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes no further call after CreateFileW, so the last error that it set is still there for the
// caller to check.
HANDLE open(const std::wstring& name, DWORD access, DWORD disposition,
            DWORD share = FILE_SHARE_READ, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    return CreateFileW(name.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

// The test framework builds a new fixture object for each test, so files made by one test are not
// seen by another.
class Files : public ::testing::Test {
  protected:
    temp_folder dir;
};

TEST_F(Files, DispositionsOnExistingAndMissingFiles) {
    // A last error is expected on success too: CREATE_ALWAYS and OPEN_ALWAYS open an existing file
    // and still report ERROR_ALREADY_EXISTS, whereas CREATE_NEW refuses it with ERROR_FILE_EXISTS.
    const struct {
        DWORD disposition;
        bool exists;
        bool opens;
        DWORD error;
        std::string content_after;  // "" for a truncated or new file
    } cases[] = {
        {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, ""},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, ""},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("disposition " + std::to_string(c.disposition) +
                     (c.exists ? " on an existing file" : " on a missing file"));
        // The counter gives each row its own file name, so a file created by one row cannot turn
        // up as an existing file in the next.
        const std::string path = dir.narrow("f" + std::to_string(n++));
        if (c.exists) {
            write_text(path, "old");
        }
        // A leftover value that no row expects: a plain success must reset the last error to
        // ERROR_SUCCESS, not just leave it alone.
        SetLastError(0xDEAD);
        // dir.wide takes a name inside the folder, so everything up to the last slash is cut off
        // and only a name such as f3 is passed.
        file_holder h(open(dir.wide(path.substr(path.find_last_of('/') + 1)),
                           GENERIC_READ | GENERIC_WRITE, c.disposition));
        EXPECT_EQ(h.valid(), c.opens);
        EXPECT_EQ(GetLastError(), c.error);
        if (c.opens || c.exists) {
            EXPECT_EQ(read_text(path), c.content_after);
        } else {
            // Only a refused open of a missing file gets here, and it must not leave a new file
            // behind.
            EXPECT_FALSE(std::filesystem::exists(path));
        }
    }
}

TEST_F(Files, MissingFolderIsPathNotFoundForEveryDisposition) {
    // The dispositions are consecutive values, CREATE_NEW (1) to TRUNCATE_EXISTING (5), so the
    // loop covers all five.
    for (DWORD disposition = CREATE_NEW; disposition <= TRUNCATE_EXISTING; ++disposition) {
        SCOPED_TRACE(disposition);
        file_holder h(open(dir.wide("no/such/file"), GENERIC_WRITE, disposition));
        EXPECT_FALSE(h.valid());
        EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    }
    // A file used as a folder is also a missing path.
    write_text(dir.narrow("plain"), "x");
    file_holder h(open(dir.wide("plain/child"), GENERIC_READ, OPEN_EXISTING));
    EXPECT_FALSE(h.valid());
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(Files, ExclusiveNewFilesArePrivateOthersReadable) {
    // The mode of a new file depends on the process mask. Fixing it at 022 makes the result
    // predictable: 0666 without the masked bits is 0644.
    const mode_t old_mask = ::umask(022);
    {
        // The share mode of 0 is what makes the new file private to its owner. The log file allows
        // sharing and gets the ordinary mode.
        file_holder exclusive(open(dir.wide("dump"), GENERIC_WRITE, CREATE_ALWAYS, 0));
        file_holder shared(open(dir.wide("log"), GENERIC_WRITE, CREATE_ALWAYS,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
        ASSERT_TRUE(exclusive.valid());
        ASSERT_TRUE(shared.valid());
    }
    ::umask(old_mask);
    struct stat dump {};
    struct stat log {};
    ASSERT_EQ(::stat(dir.narrow("dump").c_str(), &dump), 0);
    ASSERT_EQ(::stat(dir.narrow("log").c_str(), &log), 0);
    EXPECT_EQ(dump.st_mode & 0777, 0600u);
    EXPECT_EQ(log.st_mode & 0777, 0644u);
    // Share modes are not enforced: a second opener of the exclusive file still gets in.
    file_holder again(open(dir.wide("dump"), GENERIC_READ, OPEN_EXISTING));
    EXPECT_TRUE(again.valid());
}

TEST_F(Files, ReadAtOffsetsAndAtTheEnd) {
    write_text(dir.narrow("data"), "0123456789");
    write_text(dir.narrow("empty"), "");
    file_holder h(open(dir.wide("data"), GENERIC_READ, OPEN_EXISTING));
    file_holder empty(open(dir.wide("empty"), GENERIC_READ, OPEN_EXISTING));
    ASSERT_TRUE(h.valid());
    char buffer[16] = {};
    // 99 is a marker, so a count that was never written cannot pass for a real one.
    DWORD read = 99;

    OVERLAPPED at{};
    // The file has 10 bytes, so a read of 8 from offset 7 gets 3. Running into the end partway
    // still counts as success.
    at.Offset = 7;
    ASSERT_TRUE(ReadFile(h.get(), buffer, 8, &read, &at));  // short read near the end
    EXPECT_EQ(read, 3u);
    EXPECT_EQ(std::string(buffer, read), "789");

    // A read with an explicit offset fails when it starts at or past the end. A read without
    // OVERLAPPED, at the end of this test, succeeds there with a count of 0.
    const struct {
        const char* name;
        HANDLE file;
        DWORD offset;
    } at_end[] = {{"offset equal to the size", h.get(), 10},
                  {"offset past the size", h.get(), 50},
                  {"empty file at offset 0", empty.get(), 0}};
    for (const auto& c : at_end) {
        SCOPED_TRACE(c.name);
        OVERLAPPED o{};
        o.Offset = c.offset;
        read = 99;
        EXPECT_FALSE(ReadFile(c.file, buffer, 4, &read, &o));
        EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
        EXPECT_EQ(read, 0u);
    }

    // Without OVERLAPPED the read continues from the position the offset read left.
    at.Offset = 2;
    // Two bytes from offset 2 leave the position at 4, so the next three bytes are 456.
    ASSERT_TRUE(ReadFile(h.get(), buffer, 2, &read, &at));
    ASSERT_TRUE(ReadFile(h.get(), buffer, 3, &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "456");
    // Takes the remaining 789 and leaves the position at the end for the next read.
    ASSERT_TRUE(ReadFile(h.get(), buffer, 16, &read, nullptr));
    ASSERT_TRUE(ReadFile(h.get(), buffer, 16, &read, nullptr));
    EXPECT_EQ(read, 0u);  // at the end: TRUE with nothing read
}

TEST_F(Files, AppendOnlyHandlesWriteAtTheEnd) {
    write_text(dir.narrow("log"), "one\n");
    {
        // FILE_APPEND_DATA without FILE_WRITE_DATA is what makes the handle append-only. It grants
        // no read access either, as the refused ReadFile below shows.
        file_holder h(open(dir.wide("log"), FILE_APPEND_DATA, OPEN_ALWAYS));
        ASSERT_TRUE(h.valid());
        EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
        write_text(dir.narrow("log"), "ONE\nTWO\n");  // someone else makes the file longer
        DWORD written = 0;
        OVERLAPPED start{};  // an explicit offset does not move an append-only write
        ASSERT_TRUE(WriteFile(h.get(), "three\n", 6, &written, &start));
        EXPECT_EQ(written, 6u);
        char buffer[4];
        DWORD read = 0;
        EXPECT_FALSE(ReadFile(h.get(), buffer, 4, &read, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    // The file grew from 4 to 8 bytes after it was opened. A write at the end remembered from
    // opening, offset 4, would have overwritten TWO, so the end must be found at the time of the
    // write.
    EXPECT_EQ(read_text(dir.narrow("log")), "ONE\nTWO\nthree\n");
}

TEST_F(Files, ReadAndAppendThroughOneHandle) {
    // The access a log file is opened with: read it back, append to it, rename it later.
    write_text(dir.narrow("log"), "head\n");
    file_holder h(open(dir.wide("log"), DELETE | FILE_READ_DATA | FILE_APPEND_DATA, OPEN_ALWAYS,
                       FILE_SHARE_READ | FILE_SHARE_DELETE));
    ASSERT_TRUE(h.valid());
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(h.get(), "tail\n", 5, &done, nullptr));
    char buffer[16] = {};
    OVERLAPPED start{};
    // The explicit offset of 0 reads from the start of the file, whatever position the append left
    // behind.
    ASSERT_TRUE(ReadFile(h.get(), buffer, sizeof(buffer), &done, &start));
    EXPECT_EQ(std::string(buffer, done), "head\ntail\n");
    ASSERT_TRUE(WriteFile(h.get(), "more\n", 5, &done, nullptr));  // still at the end
    EXPECT_EQ(read_text(dir.narrow("log")), "head\ntail\nmore\n");
    FILETIME t{};
    EXPECT_FALSE(GetFileTime(h.get(), nullptr, nullptr, &t));  // no attribute access asked for
}

TEST_F(Files, WritesAtOffsetsAndSizes) {
    file_holder h(open(dir.wide("out"), GENERIC_READ | GENERIC_WRITE, CREATE_NEW));
    ASSERT_TRUE(h.valid());
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h.get(), "abcdef", 6, &written, nullptr));
    OVERLAPPED at{};
    at.Offset = 2;
    ASSERT_TRUE(WriteFile(h.get(), "XY", 2, &written, &at));
    OVERLAPPED end{};
    // All ones in both halves of the offset is the Windows convention for writing at the end of
    // the file. The file holds abXYef by then, so the mark lands at offset 6 and the size becomes
    // 7.
    end.Offset = end.OffsetHigh = 0xFFFFFFFFu;
    ASSERT_TRUE(WriteFile(h.get(), "!", 1, &written, &end));
    LARGE_INTEGER size{};
    ASSERT_TRUE(GetFileSizeEx(h.get(), &size));
    EXPECT_EQ(size.QuadPart, 7);
    EXPECT_TRUE(FlushFileBuffers(h.get()));
    EXPECT_EQ(read_text(dir.narrow("out")), "abXYef!");
}

TEST_F(Files, AccessChecksAndBadHandles) {
    write_text(dir.narrow("data"), "x");
    file_holder reader(open(dir.wide("data"), GENERIC_READ, OPEN_EXISTING));
    DWORD written = 0;
    EXPECT_FALSE(WriteFile(reader.get(), "y", 1, &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Flushing needs write access, so a read-only handle is refused just as it is for WriteFile.
    EXPECT_FALSE(FlushFileBuffers(reader.get()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    // DELETE alone opens the file but grants neither data nor attribute access.
    file_holder no_data(open(dir.wide("data"), DELETE, OPEN_EXISTING));
    ASSERT_TRUE(no_data.valid());
    FILETIME t{};
    EXPECT_FALSE(GetFileTime(no_data.get(), nullptr, nullptr, &t));  // no FILE_READ_ATTRIBUTES
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    // The empty name stands for the temporary folder itself. A folder opens only with
    // FILE_FLAG_BACKUP_SEMANTICS; without it the open is denied even though the folder exists.
    file_holder folder(open(dir.wide(""), GENERIC_READ, OPEN_EXISTING));
    EXPECT_FALSE(folder.valid());
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    file_holder backup(open(dir.wide(""), GENERIC_READ, OPEN_EXISTING, FILE_SHARE_READ,
                            FILE_FLAG_BACKUP_SEMANTICS));
    EXPECT_TRUE(backup.valid());

    LARGE_INTEGER size{};
    char buffer[1];
    DWORD read = 0;
    // The last of the three is the address of ordinary memory that was never handed out as a
    // handle, so checking for null and INVALID_HANDLE_VALUE is not enough to pass.
    for (HANDLE bad :
         {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE, static_cast<HANDLE>(buffer)}) {
        EXPECT_FALSE(ReadFile(bad, buffer, 1, &read, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(GetFileSizeEx(bad, &size));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(open(L"", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // 9 is outside the valid dispositions 1 to 5. The file does not exist either, so the parameter
    // error has to win over the missing file.
    EXPECT_EQ(CreateFileW(dir.wide("x").c_str(), GENERIC_READ, 0, nullptr, 9, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(Files, DeleteOnCloseRemovesTheFileUnderItsCurrentName) {
    // A plain variable is used instead of file_holder because closing the handle is the step under
    // test.
    HANDLE h = open(dir.wide("scratch"), GENERIC_WRITE | DELETE, CREATE_NEW, FILE_SHARE_DELETE,
                    FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Renamed while open, so a deletion that used the name given at opening would miss the file.
    std::filesystem::rename(dir.narrow("scratch"), dir.narrow("moved"));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(std::filesystem::exists(dir.narrow("moved")));
}

TEST_F(Files, DeleteFileErrors) {
    write_text(dir.narrow("gone"), "x");
    EXPECT_TRUE(DeleteFileW(dir.wide("gone").c_str()));
    EXPECT_FALSE(std::filesystem::exists(dir.narrow("gone")));

    std::filesystem::create_directory(dir.path() / "folder");
    write_text(dir.narrow("locked"), "x");
    // Without the write bit the file counts as read-only. On POSIX systems removing a file depends
    // on the permissions of its folder, so the system would allow the removal and DeleteFileW has
    // to refuse it itself.
    std::filesystem::permissions(dir.narrow("locked"), std::filesystem::perms::owner_read);
    // The first row relies on the file that was deleted at the top of this test.
    const struct {
        const char* name;
        std::string file;
        DWORD error;
    } cases[] = {{"missing file", "gone", ERROR_FILE_NOT_FOUND},
                 {"missing folder", "nowhere/gone", ERROR_PATH_NOT_FOUND},
                 {"a folder", "folder", ERROR_ACCESS_DENIED},
                 {"a read-only file", "locked", ERROR_ACCESS_DENIED}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(DeleteFileW(dir.wide(c.file).c_str()));
        EXPECT_EQ(GetLastError(), c.error);
    }
    // The error alone is not enough: the refused file must still be there.
    EXPECT_TRUE(std::filesystem::exists(dir.narrow("locked")));
}

TEST_F(Files, AttributesAndTimes) {
    write_text(dir.narrow("plain"), "x");
    write_text(dir.narrow("readonly"), "x");
    std::filesystem::permissions(dir.narrow("readonly"), std::filesystem::perms::owner_read);
    // FILE_ATTRIBUTE_NORMAL is valid only on its own, so it stands for a file that has no other
    // attribute to report.
    EXPECT_EQ(GetFileAttributesW(dir.wide("plain").c_str()), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributesW(dir.wide("readonly").c_str()), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(GetFileAttributesW(dir.path().wstring().c_str()), FILE_ATTRIBUTE_DIRECTORY);
    // Both failures return the same value, and only the last error tells a missing file from a
    // missing folder.
    EXPECT_EQ(GetFileAttributesW(dir.wide("missing").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesW(dir.wide("missing/x").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    FILETIME before{};
    GetSystemTimeAsFileTime(&before);
    file_holder h(open(dir.wide("new"), GENERIC_READ | GENERIC_WRITE, CREATE_NEW));
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h.get(), "x", 1, &written, nullptr));
    FILETIME created{}, written_at{};
    ASSERT_TRUE(GetFileTime(h.get(), &created, nullptr, &written_at));
    // A FILETIME counts units of 100 nanoseconds in two 32-bit halves, which are joined here so
    // that times can be compared and subtracted as one number.
    const auto ticks = [](const FILETIME& t) {
        return (std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime;
    };
    // File system timestamps are coarser than the clock; allow a few milliseconds.
    EXPECT_GE(ticks(written_at) + 100'000, ticks(before));
    // The margin of 100'000 units is 10 milliseconds.
    EXPECT_LE(ticks(created), ticks(written_at) + 100'000);
    EXPECT_LT(ticks(written_at) - ticks(before), 600'000'000u);  // within a minute
}

TEST_F(Files, FullPathNames) {
    const std::filesystem::path cwd = std::filesystem::current_path();
    // Relative inputs are resolved against the current folder, which belongs to the whole process,
    // so the old one is kept in cwd and put back at the end.
    std::filesystem::current_path(dir.path());
    const std::wstring base = dir.path().wstring();
    // A trailing slash is kept and means that there is no file part, going up from the root stays
    // at the root, and doubled slashes become one. The result is worked out from the text, so
    // these paths need not exist.
    const struct {
        const wchar_t* input;
        std::wstring result;
        const wchar_t* file_part;  // nullptr: none
    } cases[] = {
        {L"/a/./b/../c.txt", L"/a/c.txt", L"c.txt"},
        {L"/a/b/", L"/a/b/", nullptr},
        {L"/../..", L"/", nullptr},
        {L"x.log", base + L"/x.log", L"x.log"},
        {L"./sub/../y", base + L"/y", L"y"},
        {L"//a//b", L"/a/b", L"b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::filesystem::path(c.input).string());
        wchar_t buffer[512];
        // Starts as a non-null pointer, so a null result proves that the call cleared it.
        LPWSTR part = buffer;
        const DWORD length = GetFullPathNameW(c.input, 512, buffer, &part);
        EXPECT_EQ(length, c.result.size());
        EXPECT_EQ(std::wstring(buffer), c.result);
        if (c.file_part == nullptr) {
            EXPECT_EQ(part, nullptr);
        } else {
            ASSERT_NE(part, nullptr);
            EXPECT_EQ(std::wstring(part), c.file_part);
        }
        // A size query, and a buffer one short, both answer the size with the terminator.
        EXPECT_EQ(GetFullPathNameW(c.input, 0, nullptr, nullptr), c.result.size() + 1);
        // /a/c.txt has 8 characters, so a buffer of 8 lacks room for the terminator and the answer
        // is 9. A successful call returns 8, which lets callers tell the two apart by comparing
        // with their buffer size.
        EXPECT_EQ(GetFullPathNameW(c.input, static_cast<DWORD>(c.result.size()), buffer, nullptr),
                  c.result.size() + 1);
    }
    EXPECT_EQ(GetFullPathNameW(L"", 512, nullptr, nullptr), 0u);
    std::filesystem::current_path(cwd);
}

TEST_F(Files, LongPathNames) {
    write_text(dir.narrow("file"), "x");
    const std::wstring path = dir.wide("file");
    wchar_t buffer[512];
    EXPECT_EQ(GetLongPathNameW(path.c_str(), buffer, 512), path.size());
    EXPECT_EQ(std::wstring(buffer), path);
    EXPECT_EQ(GetLongPathNameW(path.c_str(), nullptr, 0), path.size() + 1);
    // A buffer with no room for the terminator gets the same answer as the size query.
    EXPECT_EQ(GetLongPathNameW(path.c_str(), buffer, static_cast<DWORD>(path.size())),
              path.size() + 1);
    // The same buffer may be input and output.
    std::wcscpy(buffer, path.c_str());
    EXPECT_EQ(GetLongPathNameW(buffer, buffer, 512), path.size());
    EXPECT_EQ(std::wstring(buffer), path);
    // Unlike GetFullPathNameW, this call needs the file to exist and returns 0 when it does not.
    EXPECT_EQ(GetLongPathNameW(dir.wide("missing").c_str(), buffer, 512), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
