// Ending the log module while someone still holds it: the exit action reports "Module being
// destroyed is still held somewhere else" and leaves the module alive for its holder. In a
// program of its own, since a module ends only once.
#include "lifetime/at_exit.h"
#include "log/log_module.h"

#include <gtest/gtest.h>

#include <platform/testing.h>

#include <memory>

namespace ozm::log {
namespace {

TEST(LogModuleExit, ModuleStillHeldIsReportedAndKept) {
    std::shared_ptr<detail::ILogModule> held = detail::AcquireLogModule();
    ASSERT_NE(held, nullptr);
    std::vector<std::string> reports;
    {
        platform::testing::debug_capture debugger;
        ozm::lifetime::run_at_exit_actions(201008);
        reports = debugger.strings();
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("Module being destroyed is still held somewhere else"),
              std::string::npos)
        << reports[0];
    ASSERT_NE(held->GetLogger(), nullptr) << "the module stays usable by its holder";
    EXPECT_EQ(held->GetLogger()->GetFileLevel(), level::info);
}

}  // namespace
}  // namespace ozm::log
