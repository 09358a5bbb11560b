// The file output of a logger with real files in a temporary folder: the bytes of a new file,
// files without the byte order mark moved aside, rotation at the size limit, relative paths,
// folders that do not exist, and the rename-by-handle step with its errors.
#include "common/exceptions.h"
#include "log/file_output.h"
#include "log/logger.h"
#include "tests/log/log_test_support.h"

#include <platform/testing.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace ozm::log {
namespace {

namespace fs = std::filesystem;
using testing::message_of;
using testing::read_file;
using testing::temp_folder;
using testing::write_file;

// Each test builds a temporary folder, opens a logger on a file in it through logger_on, logs a
// few records and then reads the raw bytes back. messages_in strips the byte order mark and the
// line headers, so most checks compare plain message lists. A rotated or rejected file is looked
// for under the same name with ".old" added, and temporary_files_in shows that no half-made file
// stays behind. The last two tests skip the logger and call the creation and rename steps in
// detail directly.
const Facility facility("dump");
const std::string bom = "\xEF\xBB\xBF";

// The messages of a log file's lines (each after its header, which ends with the fourth "] ").
std::vector<std::string> messages_in(const std::string& bytes) {
    std::vector<std::string> messages;
    EXPECT_EQ(bytes.substr(0, 3), bom);
    // Skips the three bytes of the mark, which is not part of the first line.
    std::size_t at = 3;
    while (at < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", at);
        EXPECT_NE(end, std::string::npos) << "a line without its CR LF";
        if (end == std::string::npos) {
            // Without this exit, npos + 2 would wrap round to 1 and the loop would never end.
            break;
        }
        messages.push_back(message_of(bytes.substr(at, end - at)));
        // Steps over the CR LF pair to the start of the next line.
        at = end + 2;
    }
    return messages;
}

// The process and thread id field as this process's lines show it.
std::string ids_field() {
    char ids[64];
    // Each number is padded to at least five places and grows beyond that: process 4321 and thread
    // 87 give "[ 4321:   87] ", 14 characters.
    std::snprintf(ids, sizeof ids, "[%5lu:%5lu] ",
                  static_cast<unsigned long>(GetCurrentProcessId()),
                  static_cast<unsigned long>(GetCurrentThreadId()));
    return ids;
}

std::shared_ptr<Logger> logger_on(const fs::path& path, std::int64_t max_size,
                                  LogLevel file_level = level::info) {
    auto logger = std::make_shared<Logger>();
    // With the debugger output off, the file is the only place these records can go.
    logger->SetDebuggerLevel(level::off);
    logger->OpenFile(path.wstring().c_str(), max_size, file_level);
    return logger;
}

std::size_t temporary_files_in(const fs::path& folder) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // The comparison yields 0 or 1, so each name containing ".tmp." adds one.
        count += entry.path().filename().string().find(".tmp.") != std::string::npos;
    }
    return count;
}

TEST(LogFile, NewFileHoldsTheMarkAndCrLfLines) {
    temp_folder folder;
    const fs::path path = folder / "tool.log";
    auto logger = logger_on(path, 1 << 20);
    ASSERT_TRUE(fs::exists(path));
    // Opening alone already writes the mark, before any record is logged.
    EXPECT_EQ(read_file(path), bom);
    logger->Log(level::info, facility, "first");
    logger->Log(level::error, facility, "two\r\nlines");
    const std::string bytes = read_file(path);

    // The first line, byte for byte after its time stamp "[YYYY-MM-DD hh:mm:ss.mmm] ".
    const std::size_t first_end = bytes.find("\r\n");
    const std::string first = bytes.substr(3, first_end - 3);
    // The stamp takes 26 characters: 23 for date and time, two brackets and a blank.
    EXPECT_EQ(first.substr(26), "[info   ] [dump       ] " + ids_field() + "first");
    const std::string stamp = "[dddd-dd-dd dd:dd:dd.ddd] ";
    // In the pattern a d stands for any digit, and every other character must match itself.
    for (std::size_t at = 0; at < stamp.size(); ++at) {
        EXPECT_TRUE(stamp[at] == 'd' ? std::isdigit(static_cast<unsigned char>(first[at])) != 0
                                     : first[at] == stamp[at])
            << first;
    }
    // The second record: both of its lines end in CR LF, the second indented by the header.
    const std::string second = bytes.substr(first_end + 2);
    const std::size_t width = second.find("two");
    // 26 for the stamp, then 24 for "[error  ] " (10) and the facility field (14), then the ids.
    // The ids field is measured because long process or thread ids widen it.
    EXPECT_EQ(width, 26 + 24 + ids_field().size());
    EXPECT_EQ(second.substr(width), "two\r\n" + std::string(width, ' ') + "lines\r\n");
    EXPECT_EQ(temporary_files_in(folder.path()), 0u);
}

TEST(LogFile, AppendsToAFileWithTheMark) {
    temp_folder folder;
    const fs::path path = folder / "tool.log";
    write_file(path, bom + "earlier\r\n");
    auto logger = logger_on(path, 1 << 20);
    logger->Log(level::info, facility, "later");
    const std::string bytes = read_file(path);
    // 12 is the 3 bytes of the mark plus the 9 of "earlier" and its CR LF.
    EXPECT_EQ(bytes.substr(0, 12), bom + "earlier\r\n");
    EXPECT_EQ(bytes.substr(bytes.size() - 7), "later\r\n");
    // A file that starts with the mark is continued in place, so nothing is moved aside.
    EXPECT_FALSE(fs::exists(folder / "tool.log.old"));
}

TEST(LogFile, MovesAFileWithoutTheMarkAside) {
    const struct {
        const char* name;
        std::string content;
    } rows[] = {{"empty", ""}, {"no mark", "plain text\r\n"}, {"half a mark", "\xEF\xBB"}};
    // An empty file counts as lacking the mark, as does one holding only two of its three bytes.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        temp_folder folder;
        const fs::path path = folder / "tool.log";
        write_file(path, row.content);
        // A leftover from an earlier move must be replaced, not block the new one.
        write_file(folder / "tool.log.old", "an older one");
        auto logger = logger_on(path, 1 << 20);
        EXPECT_EQ(read_file(folder / "tool.log.old"), row.content);
        EXPECT_EQ(read_file(path), bom);
        EXPECT_EQ(temporary_files_in(folder.path()), 0u);
    }
}

TEST(LogFile, RotatesOnceTheFileIsAboveTheMaximum) {
    temp_folder folder;
    const fs::path path = folder / "tool.log";
    write_file(folder / "tool.log.old", "an older one");
    // A three-letter message makes a line of 69 bytes: a 64-byte header, the text and CR LF. Two
    // of them after the mark give 3 + 69 + 69 = 141.
    auto logger = logger_on(path, 100);
    logger->Log(level::info, facility, "one");  // 3 + 69 bytes: not above 100
    logger->Log(level::info, facility, "two");  // 141 after this one
    // The file is already above 100 here but has not moved: the size is checked before a record is
    // written, not after.
    EXPECT_EQ(read_file(folder / "tool.log.old"), "an older one");
    // This record finds 141 bytes, so the old file moves aside first and "three" starts the new
    // one.
    logger->Log(level::info, facility, "three");
    EXPECT_EQ(messages_in(read_file(folder / "tool.log.old")),
              (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(messages_in(read_file(path)), std::vector<std::string>{"three"});
    EXPECT_EQ(temporary_files_in(folder.path()), 0u);
}

TEST(LogFile, ExactlyTheMaximumIsNotRotatedOneByteMoreIs) {
    for (const std::int64_t extra : {0, 1}) {
        SCOPED_TRACE(extra);
        temp_folder folder;
        const fs::path path = folder / "tool.log";
        // The mark counts towards the size: 3 + 197 = 200 bytes for extra 0, and 201 for extra 1.
        const std::string content = bom + std::string(200 - 3 + extra, 'x');
        write_file(path, content);
        // The limit of 200 is compared with "greater than", so only the 201-byte file rotates.
        auto logger = logger_on(path, 200);
        logger->Log(level::info, facility, "next");
        if (extra == 0) {
            EXPECT_FALSE(fs::exists(folder / "tool.log.old"));
            EXPECT_EQ(read_file(path).substr(0, content.size()), content);
        } else {
            EXPECT_EQ(read_file(folder / "tool.log.old"), content);
            EXPECT_EQ(messages_in(read_file(path)), std::vector<std::string>{"next"});
        }
    }
}

TEST(LogFile, MaximumZeroStartsAFileForEveryRecord) {
    temp_folder folder;
    const fs::path path = folder / "tool.log";
    auto logger = logger_on(path, 0);
    logger->Log(level::info, facility, "a");  // the new file holds only the mark: 3 > 0
    logger->Log(level::info, facility, "b");
    logger->Log(level::info, facility, "c");
    // Each record first moves the current file aside. "a" pushes out a file with just the mark,
    // "b" pushes out "a", and "c" pushes out "b", so only the last two records survive.
    EXPECT_EQ(messages_in(read_file(path)), std::vector<std::string>{"c"});
    EXPECT_EQ(messages_in(read_file(folder / "tool.log.old")), std::vector<std::string>{"b"});
    EXPECT_EQ(temporary_files_in(folder.path()), 0u);
}

TEST(LogFile, RecordBelowTheFileLevelIsNotWrittenAndDoesNotRotate) {
    temp_folder folder;
    const fs::path path = folder / "tool.log";
    // With a maximum of 0 any write to the file would rotate first, so a missing ".old" proves
    // that the file was left alone.
    auto logger = logger_on(path, 0, level::warning);
    platform::testing::debug_capture debugger;
    logger->SetDebuggerLevel(level::info);  // info is accepted, for the debugger only
    logger->Log(level::info, facility, "below");
    // The record did pass the logger, so its absence from the file is due to the file's own level.
    EXPECT_EQ(debugger.strings().size(), 1u);
    EXPECT_EQ(read_file(path), bom);
    EXPECT_FALSE(fs::exists(folder / "tool.log.old"));
    logger->Log(level::warning, facility, "at");
    EXPECT_EQ(messages_in(read_file(path)), std::vector<std::string>{"at"});
}

TEST(LogFile, RelativePathIsResolvedWhenOpened) {
    temp_folder folder;
    // The current folder belongs to the whole process, so it is saved here and put back before the
    // checks.
    const fs::path before = fs::current_path();
    fs::create_directories(folder / "here");
    fs::current_path(folder / "here");
    auto logger = logger_on("relative.log", 1 << 20);
    // Changing folders between open and log exposes any later use of the bare relative name: it
    // would create the file here instead.
    fs::current_path(folder.path());
    logger->Log(level::info, facility, "where");
    fs::current_path(before);
    EXPECT_EQ(messages_in(read_file(folder / "here" / "relative.log")),
              std::vector<std::string>{"where"});
    EXPECT_FALSE(fs::exists(folder / "relative.log"));
}

TEST(LogFile, FailedOpenKeepsThePreviousFileAndRaisesNothing) {
    temp_folder folder;
    const fs::path path = folder / "tool.log";
    auto logger = logger_on(path, 1 << 20);
    // Four calls are refused in turn: a missing folder, a null path, a negative size and the level
    // off. Each must leave file, size and level as they were.
    const std::wstring missing = (folder / "no such folder" / "x.log").wstring();
    EXPECT_NO_THROW(logger->OpenFile(missing.c_str(), 1 << 20, level::info));
    EXPECT_NO_THROW(logger->OpenFile(nullptr, 1 << 20, level::info));
    EXPECT_NO_THROW(logger->OpenFile(path.wstring().c_str(), -1, level::info));
    // The level off does not close the file; the open is refused and the level stays at info.
    EXPECT_NO_THROW(logger->OpenFile(path.wstring().c_str(), 1 << 20, level::off));
    EXPECT_EQ(logger->GetFileLevel(), level::info);
    logger->Log(level::info, facility, "still here");
    EXPECT_EQ(messages_in(read_file(path)), std::vector<std::string>{"still here"});
    // The missing folder is not created on the way.
    EXPECT_FALSE(fs::exists(folder / "no such folder"));
}

TEST(LogFile, OpenOnAMissingFolderKeepsRecordsForALaterFile) {
    temp_folder folder;
    auto logger = std::make_shared<Logger>();
    logger->SetDebuggerLevel(level::off);
    logger->OpenFile((folder / "missing" / "tool.log").wstring().c_str(), 1 << 20, level::info);
    // No file has been opened successfully yet, so this record is held and must come first in the
    // file opened next.
    logger->Log(level::info, facility, "waiting");
    logger->OpenFile((folder / "tool.log").wstring().c_str(), 1 << 20, level::info);
    logger->Log(level::info, facility, "after");
    EXPECT_EQ(messages_in(read_file(folder / "tool.log")),
              (std::vector<std::string>{"waiting", "after"}));
}

TEST(LogFile, SecondOpenReplacesFileSizeAndLevel) {
    temp_folder folder;
    auto logger = logger_on(folder / "a.log", 1 << 20);
    logger->Log(level::info, facility, "in a");
    // The new limit of 0 and level error replace the earlier ones together with the path.
    logger->OpenFile((folder / "b.log").wstring().c_str(), 0, level::error);
    EXPECT_EQ(logger->GetFileLevel(), level::error);
    // A warning would have passed the first file's level but is below the new one, so neither file
    // receives it.
    logger->Log(level::warning, facility, "nowhere");
    logger->Log(level::error, facility, "in b");
    EXPECT_EQ(messages_in(read_file(folder / "a.log")), std::vector<std::string>{"in a"});
    EXPECT_EQ(messages_in(read_file(folder / "b.log")), std::vector<std::string>{"in b"});
}

// The creating side loses the race when a file of the name appears between its open attempt and
// its rename: it removes its temporary file and answers nothing, and the open then takes the file
// that exists.
TEST(LogFile, CreatorThatLosesTheRaceOpensTheWinnersFile) {
    temp_folder folder;
    const fs::path path = folder / "tool.log";
    write_file(path, bom + "winner\r\n");
    // Calling the creation step directly skips the open attempt before it, so the file written
    // above plays the part of the winner.
    detail::file_handle lost = detail::create_log_file(path.wstring(), L"tool.log");
    EXPECT_FALSE(lost);
    EXPECT_EQ(temporary_files_in(folder.path()), 0u);
    // The losing rename must not replace the existing file.
    EXPECT_EQ(read_file(path), bom + "winner\r\n");

    detail::file_handle opened = detail::open_or_create_log_file(path.wstring(), L"tool.log");
    ASSERT_TRUE(opened);
    DWORD written = 0;
    // There is no seek before this write, so the byte ending up after "winner" shows that the
    // handle appends.
    ASSERT_TRUE(WriteFile(opened.get(), "x", 1, &written, nullptr));
    EXPECT_EQ(read_file(path), bom + "winner\r\nx");
}

TEST(RenameByHandle, RenamesInPlaceAndReportsErrors) {
    temp_folder folder;
    const fs::path path = folder / "a.log";
    write_file(path, "content");
    write_file(folder / "taken", "other");
    detail::file_handle file(CreateFileW(path.wstring().c_str(), detail::log_file_access,
                                         detail::log_file_sharing, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file);

    // Without permission to replace, a taken name is an ordinary outcome: the call answers false,
    // raises nothing and leaves both files alone.
    EXPECT_FALSE(detail::rename_by_handle(file.get(), L"taken", false));
    EXPECT_EQ(read_file(folder / "taken"), "other");
    // The new name is bare and is taken relative to the file's own folder, not the current one.
    EXPECT_TRUE(detail::rename_by_handle(file.get(), L"b.log", false));
    // The handle follows the file through each rename, so it can be used again for the next.
    EXPECT_TRUE(detail::rename_by_handle(file.get(), L"taken", true));
    EXPECT_EQ(read_file(folder / "taken"), "content");
    EXPECT_FALSE(fs::exists(path));

    // 259 characters and a terminator make 260 units; the table below shows that one character
    // more is refused.
    const std::wstring longest(259, L'n');
    // 259 characters fit the record (the file system may still refuse so long a name).
    EXPECT_NO_THROW(detail::rename_by_handle(file.get(), longest.c_str(), false));
    const struct {
        const char* name;
        HANDLE handle;
        std::wstring new_name;
        // A wstring cannot hold a null pointer, so this flag asks the loop to pass one instead of
        // new_name.
        bool null_name;
        std::int32_t code;
    } errors[] = {
        {"invalid handle", INVALID_HANDLE_VALUE, L"x", false, ERROR_INVALID_PARAMETER},
        {"null handle", nullptr, L"x", false, ERROR_INVALID_PARAMETER},
        {"null name", file.get(), L"", true, ERROR_INVALID_PARAMETER},
        {"260 characters", file.get(), std::wstring(260, L'n'), false, ERROR_BUFFER_OVERFLOW},
    };
    for (const auto& e : errors) {
        SCOPED_TRACE(e.name);
        try {
            detail::rename_by_handle(e.handle, e.null_name ? nullptr : e.new_name.c_str(), true);
            // Reached only when the call returns normally; it records the failure and lets the
            // other rows run.
            ADD_FAILURE() << "no error raised";
        } catch (const exceptions::error& raised) {
            EXPECT_EQ(raised.code(), e.code);
        }
    }
}

}  // namespace
}  // namespace ozm::log
