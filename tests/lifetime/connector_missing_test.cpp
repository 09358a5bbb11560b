// A module in a process whose executable exports no connector: registrations fail quietly and
// the actions still run in the module's own exit processing.
#include "lifetime/at_exit.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ConnectorMissing, RegistrationsStillSucceedAndRunByThreshold) {
    ASSERT_EQ(GetProcAddress(GetModuleHandleW(nullptr), "onexit_register_connector_tarvo_2"),
              nullptr);
    std::vector<int> ran;
    EXPECT_NO_THROW(ozm::lifetime::register_at_exit_action(250000, [&] { ran.push_back(250000); }));
    EXPECT_NO_THROW(ozm::lifetime::register_at_exit_action(201008, [&] { ran.push_back(201008); }));
    EXPECT_NO_THROW(ozm::lifetime::register_at_exit_action(5, [&] { ran.push_back(5); }));
    ozm::lifetime::run_at_exit_actions(201008);
    EXPECT_EQ(ran, (std::vector<int>{250000, 201008}));
    ozm::lifetime::run_at_exit_actions(0);
    EXPECT_EQ(ran.back(), 5);
}

}  // namespace
