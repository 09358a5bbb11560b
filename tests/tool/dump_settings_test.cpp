// The pure parts of a run: the dump file's folder, the flood-control arithmetic, the content
// flags of each attempt, the starting comment and the writer's callback.
#include "tool/flood_control.h"
#include "tool/write_minidump.h"

#include <gtest/gtest.h>

#include <chrono>

namespace ozm::tool {
namespace {

// The search for a separator runs in two stages: a slash counts only if the path has no backslash.
// "/x.dmp" has its separator at index 0, so nothing stands before it and the folder is empty,
// unlike "x.dmp", which comes back whole.
TEST(GetParentFolder, TextBeforeTheLastSeparatorBackslashFirst) {
    const struct {
        const wchar_t* path;
        const wchar_t* folder;
    } rows[] = {
        {L"C:\\dumps\\x.dmp", L"C:\\dumps"},
        {L"a/b\\c/d.dmp", L"a/b"},  // a backslash anywhere wins over a later slash
        {L"C:/a/b.dmp", L"C:/a"},
        {L"x.dmp", L"x.dmp"},  // no separator: the whole path
        {L"/var/crash/x.dmp", L"/var/crash"},
        {L"/x.dmp", L""},
        {L"", L""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(GetParentFolder(row.path), row.folder)
            << "path " << ::testing::PrintToString(row.path);
    }
}

// A file-time unit is 100 nanoseconds, so a second has 10,000,000 of them.
constexpr std::uint64_t kMinute = 60ULL * 10000000ULL;  // file-time units
constexpr std::uint64_t kSecond = 10000000ULL;

// 59 minutes 59 seconds are 35,990,000,000 units; divided by 600,000,000 that is 59.98, cut to 59.
// A marker thirty seconds ahead gives -0.5, which must become 0 and not -1, and one further ahead
// must give a negative count, not a wrapped unsigned one.
TEST(FloodControl, ElapsedMinutesTruncateTowardZero) {
    const std::uint64_t now = 0x01DB000000000000ULL;
    const struct {
        const char* name;
        std::uint64_t last;
        std::int64_t minutes;
    } rows[] = {
        {"exactly sixty minutes", now - 60 * kMinute, 60},
        {"59 minutes 59 seconds", now - 59 * kMinute - 59 * kSecond, 59},
        {"the same moment", now, 0},
        {"thirty seconds ahead", now + 30 * kSecond, 0},
        {"ten minutes ahead", now + 10 * kMinute, -10},
        {"no marker (time 0)", 0, static_cast<std::int64_t>(now / kMinute)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(elapsed_minutes(now, row.last), row.minutes);
    }
}

TEST(FloodControl, CurrentTimeIsWholeSecondsInFileTimeUnits) {
    const auto since_1970 = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // 11644473600 is the number of seconds from 1601, where file time starts, to 1970.
    const std::uint64_t expected =
        (static_cast<std::uint64_t>(since_1970.count()) + 11644473600ULL) * kSecond;
    const std::uint64_t now = current_file_time();
    EXPECT_EQ(now % kSecond, 0u);
    // The clock is read twice, so a second may pass in between. The larger value comes first
    // because an unsigned difference below zero would wrap.
    EXPECT_LE(now > expected ? now - expected : expected - now, 2 * kSecond);
}

// The last row, traced: 0x41967 without 0x41800 is 0x167, and that without 0x162 is 0x5. The bits
// for handle data (0x4) and data segments (0x1) thus survive both reductions, while the
// whole-memory bit (0x2) goes with the second.
TEST(DumpType, FirstAttemptAndBothReductions) {
    const struct {
        int dump_level;
        bool handle_data;
        bool data_segs;
        DWORD first;
        DWORD limited;
        DWORD minimal;
    } rows[] = {
        {0, false, false, 0x41960, 0x160, 0x0},  {1, false, false, 0x41962, 0x162, 0x0},
        {2, false, false, 0x41960, 0x160, 0x0},  // only 1 adds the whole memory
        {-1, false, false, 0x41960, 0x160, 0x0}, {0, true, false, 0x41964, 0x164, 0x4},
        {0, false, true, 0x41961, 0x161, 0x1},   {1, true, true, 0x41967, 0x167, 0x5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << "dump_level " << row.dump_level << " handle_data "
                                          << row.handle_data << " data_segs " << row.data_segs);
        dump_options options;
        options.dump_level = row.dump_level;
        options.handle_data = row.handle_data;
        options.data_segs = row.data_segs;
        const DWORD first = initial_dump_type(options);
        EXPECT_EQ(first, row.first);
        EXPECT_EQ(first & ~kLimitedContentMask, row.limited);
        EXPECT_EQ(first & ~kLimitedContentMask & ~kMinimalContentMask, row.minimal);
    }
    // The rows cannot show a mask bit that no first attempt sets, so the masks are pinned here by
    // value.
    EXPECT_EQ(kLimitedContentMask, 0x41800u);
    EXPECT_EQ(kMinimalContentMask, 0x162u);
}

// An empty user comment must not leave a trailing line break.
TEST(Comment, UserCommentFollowsOnItsOwnLine) {
    EXPECT_EQ(initial_comment(L""), L"Dumped by Ostrel");
    EXPECT_EQ(initial_comment(L"caf\u00e9"), L"Dumped by Ostrel\r\ncaf\u00e9");
}

// Status is preset to a value other than the expected answer, so S_FALSE can only come from the
// callback. For the module question the preset 0x1234 must come through untouched.
TEST(MinidumpCallback, AnswersOnlyTheSnapshotQuestion) {
    MINIDUMP_CALLBACK_INPUT input{};
    MINIDUMP_CALLBACK_OUTPUT output{};
    input.CallbackType = IsProcessSnapshotCallback;
    output.Status = S_OK;
    EXPECT_EQ(minidump_callback(nullptr, &input, &output), TRUE);
    EXPECT_EQ(output.Status, S_FALSE);

    input.CallbackType = ModuleCallback;
    output.Status = 0x1234;
    EXPECT_EQ(minidump_callback(nullptr, &input, &output), TRUE);
    EXPECT_EQ(output.Status, 0x1234);
}

}  // namespace
}  // namespace ozm::tool
