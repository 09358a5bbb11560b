// lifetime_object: one creation under a race, remembered failures, use after destruction, the
// static-storage guard, and a creation that comes back into its own get().
#include "lifetime/lifetime_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

using ozm::lifetime::lifetime_object;

// Each test uses its own priority band, so that running one band never touches another's
// objects (all objects of this executable share one at-exit list).
constexpr std::uint32_t kDestroyBand = 3000000000u;

// Atomic because a broken guard would let several threads construct at once, and the count must
// still be right then.
std::atomic<int> race_creations{0};
struct raced {
    raced() {
        race_creations.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // widen the window
    }
    int value = 7;
};
lifetime_object<raced, 20> raced_object;

// With no constructor to run, a static object starts as zeroed memory and needs no dynamic
// initialisation, so other static initialisers may use it whatever the order of the source files.
TEST(LifetimeObject, IsAnAggregateThatStaticStorageZeroFills) {
    static_assert(std::is_trivially_default_constructible_v<lifetime_object<raced, 20>>);
    static_assert(std::is_aggregate_v<lifetime_object<raced, 20>>);
}

TEST(LifetimeObject, ManyThreadsRacingTheFirstGetCreateOnce) {
    constexpr int kThreads = 16;
    std::atomic<bool> go{false};
    std::vector<raced*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop goes on changing it. Each thread writes
        // its own slot of a vector that is never resized, so the slots need no lock.
        threads.emplace_back([&, i] {
            while (!go.load()) {
            }
            seen[i] = &raced_object.get();
        });
    }
    // The threads are still spinning at the gate, so nobody has called get() yet.
    EXPECT_FALSE(raced_object.is_ready());
    go.store(true);
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(race_creations.load(), 1);
    for (raced* p : seen) {
        EXPECT_EQ(p, &raced_object.get());
    }
    EXPECT_TRUE(raced_object.is_ready());
    EXPECT_EQ(raced_object.get().value, 7);
}

std::atomic<int> failing_calls{0};
std::unique_ptr<int> create_failing() {
    failing_calls.fetch_add(1);
    // Keeps the first creation open long enough for other threads to arrive and wait on it,
    // instead of all finding a stored failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    throw std::runtime_error("no disk today");
}
lifetime_object<int, 20, &create_failing> failing_object;

TEST(LifetimeObject, AFailedCreationIsRaisedAgainToEveryCallerAndNeverRetried) {
    constexpr int kThreads = 8;
    std::atomic<int> same_failure{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            try {
                failing_object.get();
            } catch (const std::runtime_error& e) {
                if (std::string(e.what()) == "no disk today") {
                    same_failure.fetch_add(1);
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(same_failure.load(), kThreads);
    EXPECT_THROW(failing_object.get(), std::runtime_error);
    // Nine calls to get(), eight from threads and one from the line above, led to a single
    // creation attempt.
    EXPECT_EQ(failing_calls.load(), 1);
    // Ready means that creation has finished, not that it succeeded: a remembered failure counts
    // as well.
    EXPECT_TRUE(failing_object.is_ready());
}

std::unique_ptr<int> create_failing_without_exception_object() {
    throw 42;  // not a standard exception: still captured and raised again
}
lifetime_object<int, 20, &create_failing_without_exception_object> odd_failure_object;

TEST(LifetimeObject, AnyCapturedExceptionIsRaisedAgain) {
    // The first call runs the creation and the second raises what was stored. Expecting int shows
    // that the exception keeps its type and is not wrapped.
    EXPECT_THROW(odd_failure_object.get(), int);
    EXPECT_THROW(odd_failure_object.get(), int);
}

std::atomic<int> destroyed_count{0};
struct counted {
    ~counted() { destroyed_count.fetch_add(1); }
};
lifetime_object<counted, kDestroyBand> destroyed_object;

TEST(LifetimeObject, GetAfterTheDestructionActionRaisesAndNeverRecreates) {
    destroyed_object.get();
    // The threshold is inclusive, so an object of exactly this priority is destroyed, while the
    // objects at priority 20 lie far below it and stay usable.
    ozm::lifetime::run_at_exit_actions(kDestroyBand);
    EXPECT_EQ(destroyed_count.load(), 1);
    try {
        destroyed_object.get();
        FAIL() << "expected object_already_destroyed";
    } catch (const ozm::lifetime::object_already_destroyed& e) {
        EXPECT_STREQ(e.what(), "Object was already destroyed");
    }
    // Destruction does not reset the object to its unused state; if it did, the next get() would
    // create a second instance.
    EXPECT_TRUE(destroyed_object.is_ready());
    EXPECT_EQ(destroyed_count.load(), 1);
}

TEST(LifetimeObject, ANonZeroGuardWordIsRefusedBeforeAnythingIsTouched) {
    // The braces zero every member, which looks the same as static storage. The guard is then set
    // by hand to imitate leftover stack bytes, making the outcome independent of what the stack
    // holds.
    lifetime_object<int, 20> on_stack{};
    on_stack.guard = 0x5a5a5a5a;
    try {
        on_stack.get();
        FAIL() << "expected fatal";
    } catch (const ozm::exceptions::fatal& e) {
        EXPECT_STREQ(e.what(),
                     "lifetime_object must be allocated on static memory (static or global "
                     "variable or member of such a variable).");
        EXPECT_EQ(e.code(), -1);
    }
    // No event and no ready state: the refusal comes before creation starts, so it is not stored
    // as a creation failure.
    EXPECT_EQ(on_stack.event_cell, nullptr);
    EXPECT_FALSE(on_stack.is_ready());
}

// Declared ahead because the object takes the function as a template argument while the function's
// body uses the object.
std::unique_ptr<int> create_reentrant();
lifetime_object<int, 20, &create_reentrant> reentrant_object;
std::unique_ptr<int> create_reentrant() {
    // This inner call throws, so the return below is not reached. The exception leaves the
    // creation function and becomes the stored failure of the outer get(), which the second call
    // in the test raises again.
    reentrant_object.get();  // would wait for itself
    return std::make_unique<int>(1);
}

TEST(LifetimeObject, ACreationThatComesBackIntoItsOwnGetFailsInsteadOfHanging) {
    EXPECT_THROW(reentrant_object.get(), ozm::exceptions::fatal);
    EXPECT_THROW(reentrant_object.get(), ozm::exceptions::fatal);  // remembered
}

}  // namespace
