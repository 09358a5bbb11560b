// The end of the log module, as the exit sequence runs it (the at-exit actions of priority 201008
// and above): the module and its default logger go, which closes the log file, and the front end
// then does nothing and raises nothing. In a program of its own, since a module ends only once.
#include "lifetime/at_exit.h"
#include "log/front_end.h"
#include "log/log_module.h"
#include "tests/log/log_test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace ozm::log {
namespace {

using testing::read_file;
using testing::temp_folder;

TEST(LogModuleExit, EndOfMainReleasesTheDefaultLoggerAndItsFile) {
    temp_folder folder;
    const Facility facility("dump");
    open_log_file((folder / "tool.log").wstring().c_str());
    std::weak_ptr<ILogger> logger = default_logger();
    ASSERT_FALSE(logger.expired());
    default_logger()->Log(level::info, facility, "%s", "Virivadove is arming.");
    {
        auto stream = make_log_stream(level::notice, facility);
        stream << "held by a stream";
    }

    ozm::lifetime::run_at_exit_actions(201008);

    EXPECT_TRUE(logger.expired()) << "the default logger went with the module";
    EXPECT_EQ(default_logger(), nullptr);
    EXPECT_NO_THROW(make_log_stream(level::fatal, facility) << "nowhere");
    EXPECT_NO_THROW(open_log_file((folder / "other.log").wstring().c_str()));
    EXPECT_NO_THROW(add_log_stream(stderr));
    const std::string bytes = read_file(folder / "tool.log");
    EXPECT_NE(bytes.find("Virivadove is arming.\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("held by a stream\r\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder / "other.log"));
}

}  // namespace
}  // namespace ozm::log
