// Several processes writing one log file at once, as runs of the tool do in the field: every line
// lands whole, none is lost, and a process whose file another one rotated goes on writing into
// the moved file.
#include "log/logger.h"
#include "tests/log/log_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ozm::log {
namespace {

namespace fs = std::filesystem;
using testing::message_of;
using testing::read_file;
using testing::temp_folder;

// Runs the writer process and answers its exit status. The program's path is left unquoted (build
// folders hold no blanks): a command that starts with a quote loses its outer quotes to the
// Windows command processor.
int run_writer(const fs::path& log, int count, long long max_size, const std::string& tag) {
    const std::string command = fs::path(OZM_LOG_FILE_WRITER).make_preferred().string() + " \"" +
                                log.string() + "\" " + std::to_string(count) + " " +
                                std::to_string(max_size) + " " + tag;
    return std::system(command.c_str());
}

// Each line of a log file after the byte order mark, without its CR LF.
std::vector<std::string> lines_of(const std::string& bytes) {
    std::vector<std::string> lines;
    EXPECT_EQ(bytes.rfind("\xEF\xBB\xBF", 0), 0u);
    std::size_t at = 3;
    while (at < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) {
            ADD_FAILURE() << "a line without its CR LF at the end of the file";
            break;
        }
        lines.push_back(bytes.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

TEST(LogFileProcesses, TwoWritersAtOnceLoseNothing) {
    temp_folder folder;
    const fs::path log = folder / "shared.log";
    constexpr int count = 3000;
    int status[2] = {-1, -1};
    std::thread first([&] { status[0] = run_writer(log, count, 1ll << 40, "alpha"); });
    std::thread second([&] { status[1] = run_writer(log, count, 1ll << 40, "beta"); });
    first.join();
    second.join();
    ASSERT_EQ(status[0], 0);
    ASSERT_EQ(status[1], 0);

    EXPECT_FALSE(fs::exists(folder / "shared.log.old")) << "only one file took the name";
    std::map<std::string, std::set<int>> seen;
    std::map<std::string, int> last;
    for (const auto& line : lines_of(read_file(log))) {
        ASSERT_EQ(line.find("[info   ] [writer     ] ["), 26u) << line;
        char tag[16] = {};
        int n = -1;
        ASSERT_EQ(std::sscanf(message_of(line).c_str(), "%15s %d", tag, &n), 2) << line;
        ASSERT_EQ(message_of(line), std::string(tag) + " " + std::to_string(n)) << line;
        EXPECT_TRUE(seen[tag].insert(n).second) << "twice: " << line;
        EXPECT_GT(n, last.count(tag) ? last[tag] : -1) << "out of order: " << line;
        last[tag] = n;
    }
    EXPECT_EQ(seen["alpha"].size(), std::size_t{count});
    EXPECT_EQ(seen["beta"].size(), std::size_t{count});
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        EXPECT_EQ(entry.path().filename(), "shared.log") << "a file left behind";
    }
}

// Our logger holds the file open; another process rotates it (its maximum is 0): our next line
// lands in the moved file, while the other process's line is in the new one.
TEST(LogFileProcesses, RotationByAnotherProcessLeavesUsInTheMovedFile) {
    temp_folder folder;
    const fs::path log = folder / "shared.log";
    const Facility facility("ours");
    auto logger = std::make_shared<Logger>();
    logger->SetDebuggerLevel(level::off);
    logger->OpenFile(log.wstring().c_str(), 1 << 20, level::info);
    logger->Log(level::info, facility, "before");

    ASSERT_EQ(run_writer(log, 1, 0, "theirs"), 0);
    logger->Log(level::info, facility, "after");

    std::vector<std::string> moved;
    for (const auto& line : lines_of(read_file(folder / "shared.log.old"))) {
        moved.push_back(message_of(line));
    }
    EXPECT_EQ(moved, (std::vector<std::string>{"before", "after"}));
    const auto live = lines_of(read_file(log));
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(message_of(live[0]), "theirs 0");
}

}  // namespace
}  // namespace ozm::log
