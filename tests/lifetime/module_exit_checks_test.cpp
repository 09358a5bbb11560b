// The checks that break into a debugger when objects outlive their modules, and the registry
// singleton up to its teardown. An executable of its own: these tests need to own every module of
// the process, and the teardown is final (its test comes last).
#include "lifetime/at_exit.h"
#include "lifetime/interface_object_reference.h"
#include "lifetime/module_lifetime_singleton.h"
#include "test_modules.h"

#include <platform/testing_debug.h>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace lifetime_test;
using ozm::mi::detail::live_module_count;
using ozm::mi::detail::live_object_count;

TEST(LiveObjects, ModulesAndObjectsAreCountedInOneWord) {
    ASSERT_EQ(live_module_count(), 0u);
    ASSERT_EQ(live_object_count(), 0u);
    {
        OtherModule module;
        Thing thing;
        Thing copy = thing;
        EXPECT_EQ(live_module_count(), 1u);
        EXPECT_EQ(live_object_count(), 3u);  // the module counts as an object as well
    }
    EXPECT_EQ(live_module_count(), 0u);
    EXPECT_EQ(live_object_count(), 0u);
}

TEST(LiveObjects, TheLastModuleBreaksIntoADebuggerWhenObjectsOutliveIt) {
    const struct {
        const char* name;
        bool debugger;
        bool object_outlives;
        bool second_module;
        std::size_t breaks;
    } cases[] = {
        {"object outlives the last module, debugger attached", true, true, false, 1},
        {"no debugger", false, true, false, 0},
        {"nothing outlives it", true, false, false, 0},
        {"another module remains", true, true, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ozm::platform::testing::debug_capture capture(c.debugger);
        auto other = c.second_module ? std::make_unique<OtherModule>() : nullptr;
        auto module = std::make_unique<OtherModule>();
        auto thing = std::make_unique<Thing>();
        if (!c.object_outlives) {
            thing.reset();
        }
        module.reset();
        EXPECT_EQ(capture.breaks(), c.breaks);
    }
}

TEST(LiveObjects, TheExitCheckBreaksWhenObjectsAreStillAlive) {
    ozm::platform::testing::debug_capture capture(true);
    Thing leaked_until_exit;  // an exportable was constructed: the check is registered
    ozm::lifetime::run_at_exit_actions(10);
    EXPECT_EQ(capture.breaks(), 1u);
}

TEST(RegistrySingleton, OneInstanceForRacingThreadsAndFatalAfterTeardown) {
    std::vector<std::shared_ptr<ozm::mi::IModuleLifetime>> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&, i] { seen[i] = ozm::log::detail::GetModuleLifetimeObject(); });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (const auto& p : seen) {
        EXPECT_EQ(p, seen[0]);
    }
    bool destructions_ran = false;
    auto cookie = seen[0]->AddDestruction([&] { destructions_ran = true; }, 0, 1);
    seen.clear();

    ozm::mi::teardown_module_lifetime_singleton();
    EXPECT_TRUE(destructions_ran);  // the last reference went with the teardown
    try {
        ozm::log::detail::GetModuleLifetimeObject();
        FAIL() << "expected fatal";
    } catch (const ozm::exceptions::fatal& e) {
        EXPECT_EQ(static_cast<std::uint32_t>(e.code()), 0xC0000005u);
        EXPECT_STREQ(e.what(), "Singleton already destroyed");
    }
}

}  // namespace
