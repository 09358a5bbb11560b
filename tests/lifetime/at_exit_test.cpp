// The at-exit action list: order by priority and registration, thresholds, failing actions, and
// registrations racing a run.
#include "lifetime/at_exit.h"

#include <platform/testing_debug.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using ozm::lifetime::register_at_exit_action;
using ozm::lifetime::run_at_exit_actions;

// Priorities far above those in use, a band per test, so no test runs another's actions. The
// bands lie below 200000 + 2^31 and are never handed to a connector: no test here exports one.
constexpr std::uint32_t kOrderBand = 4000000000u;
// A run takes everything at or above its threshold, so a run in a lower band would also start
// actions left over in a higher one. Each test therefore empties its own band before it ends.
constexpr std::uint32_t kFailureBand = 3900000000u;
constexpr std::uint32_t kNestedBand = 3800000000u;
constexpr std::uint32_t kRaceBand = 3700000000u;

// Worked out: offset 9 runs first, then the two at 5 with the later one leading, then 1, which
// sits exactly on the threshold and still counts. Offset 0 waits for the second threshold. The
// actions refer to the local vector, so none may stay registered after the test.
TEST(AtExit, RunsByDescendingPriorityNewestFirstAndStopsAtTheThreshold) {
    std::vector<std::string> ran;
    const struct {
        std::uint32_t offset;
        const char* name;
    } actions[] = {{1, "low"}, {5, "first five"}, {9, "nine"}, {5, "second five"}, {0, "below"}};
    for (const auto& a : actions) {
        // The name is copied into the action, while the vector is shared by reference: the action
        // runs long after this step of the loop.
        register_at_exit_action(kOrderBand + a.offset,
                                [&ran, name = a.name] { ran.push_back(name); });
    }
    run_at_exit_actions(kOrderBand + 1);
    EXPECT_EQ(ran, (std::vector<std::string>{"nine", "second five", "first five", "low"}));

    run_at_exit_actions(kOrderBand + 1);  // the ones that ran are gone
    EXPECT_EQ(ran.size(), 4u);
    run_at_exit_actions(kOrderBand);
    EXPECT_EQ(ran.back(), "below");
}

// Offsets 3 and 1 fail, the first by throwing, the second because calling an empty std::function
// throws. The actions at 2 and 0 each follow a failure and must still run.
TEST(AtExit, AFailingActionIsReportedAndTheRunGoesOn) {
    // Has to exist before the run, since it collects the debug strings that the failures send out.
    ozm::platform::testing::debug_capture capture;
    std::vector<std::string> ran;
    register_at_exit_action(kFailureBand + 0, [&] { ran.push_back("after empty"); });
    register_at_exit_action(kFailureBand + 1, std::function<void()>{});  // bad_function_call
    register_at_exit_action(kFailureBand + 2, [&] { ran.push_back("after throw"); });
    register_at_exit_action(kFailureBand + 3, [] { throw std::runtime_error("disk gone"); });
    run_at_exit_actions(kFailureBand);
    EXPECT_EQ(ran, (std::vector<std::string>{"after throw", "after empty"}));

    const auto strings = capture.strings();
    // ASSERT, because the lines below index both strings.
    ASSERT_EQ(strings.size(), 2u);
    EXPECT_EQ(strings[0],
              "ozm::lifetime::impl::at_exit_action_node::action_failed_exception::action_failed_"
              "exception: atexit action throws exception! disk gone");
    // rfind with position 0 can match only at the front, which makes it a prefix test. The wording
    // of bad_function_call is left to the standard library, so it is not compared.
    EXPECT_EQ(strings[1].rfind("ozm::lifetime::impl::at_exit_action_node::", 0), 0u);
}

TEST(AtExit, TheFailureTypeIsFatalWithTheCauseAttached) {
    ozm::lifetime::impl::at_exit_action_node::action_failed_exception failure(
        std::make_exception_ptr(std::logic_error("cause")));
    // Compiles only while the type derives publicly from fatal, so a handler for fatal also
    // catches it.
    const ozm::exceptions::fatal& as_fatal = failure;
    EXPECT_EQ(as_fatal.code(), -1);
    EXPECT_THROW(std::rethrow_exception(failure.failure()), std::logic_error);
}

// The outer action has priority 5 and adds one at 9 and one below the threshold. 9 beats the
// waiting 1 and runs next, so the list is consulted anew after each action. Registering from
// inside an action must also not block: a plain mutex held during the call would lock the thread
// out here.
TEST(AtExit, ActionsRegisteredDuringARunAtOrAboveTheThresholdRunInTheSameRun) {
    std::vector<std::string> ran;
    register_at_exit_action(kNestedBand + 5, [&] {
        ran.push_back("outer");
        register_at_exit_action(kNestedBand + 9, [&] { ran.push_back("higher, pushed later"); });
        register_at_exit_action(kNestedBand - 1, [&] { ran.push_back("below"); });
    });
    register_at_exit_action(kNestedBand + 1, [&] { ran.push_back("lower"); });
    run_at_exit_actions(kNestedBand);
    EXPECT_EQ(ran, (std::vector<std::string>{"outer", "higher, pushed later", "lower"}));
    // Also needed for clean-up: the waiting action holds a reference to the local vector.
    run_at_exit_actions(kNestedBand - 1);
    EXPECT_EQ(ran.back(), "below");
}

TEST(AtExit, RegistrationsFromManyThreadsDuringRunsEachRunExactlyOnce) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 500;
    // One counter per action: 0 would mean a lost registration, 2 an action run twice.
    std::vector<std::atomic<int>> runs(kThreads * kPerThread);
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                const int slot = t * kPerThread + i;
                // Seven priorities spread the insertions over the list and mix equal with
                // different ones, while other registrations and runs are under way.
                register_at_exit_action(kRaceBand + static_cast<std::uint32_t>(i % 7),
                                        [&runs, slot] { runs[slot].fetch_add(1); });
            }
            finished.fetch_add(1);
        });
    }
    while (finished.load() < kThreads) {
        run_at_exit_actions(kRaceBand);
    }
    for (auto& t : threads) {
        t.join();
    }
    // The loop can see all eight threads finished just after a run that missed their last
    // registrations; this run, made after the joins, picks those up.
    run_at_exit_actions(kRaceBand);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // ASSERT stops at the first wrong counter, where EXPECT could print up to 4000 failures.
        ASSERT_EQ(runs[i].load(), 1) << "action " << i;
    }
}

}  // namespace
