// The two callback stores: order, signedness of priorities, withdrawing, run-on-remove, cookies
// outliving their store, callbacks that change the store while it runs, and concurrent use.
#include "lifetime/callback_cookie_holder.h"
#include "lifetime/callback_store.h"

#include "common/exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using ozm::mi::ModuleDestructions;
using ozm::storage::callback_cookie;
using ozm::storage::callback_store;

// Adds callbacks to a ModuleDestructions or a callback_store, runs or withdraws them, and compares
// the recorded order with the expected one. Each add() returns a cookie that owns the entry: once
// it is reset or destroyed, a pending entry is withdrawn, so tests hold cookies for as long as the
// entry should count. An entry that has run moves to the done list until its cookie is released.
// ModuleDestructions runs itself through run_all, while callback_store hands entries out through
// take_next. The recorder's callbacks keep its address, so it must outlive their runs.
struct recorder {
    std::vector<std::string> ran;
    std::function<void()> note(std::string name) {
        return [this, name = std::move(name)] { ran.push_back(name); };
    }
};

// Runs the pending entries of an unsigned store in order, as the executable's run does.
void run_store(callback_store& store) {
    std::function<void()> callback;
    // Filled by take_next along with the callback; the tests compare only what the callbacks
    // record.
    std::uint64_t data = 0;
    // The store is asked again after each callback and ends the loop by returning false once
    // nothing is pending.
    while (store.take_next(callback, data)) {
        callback();
    }
}

TEST(CallbackStores, EqualPrioritiesRunNewestFirstAndSignednessDiffers) {
    recorder signed_order;
    auto destructions = std::make_shared<ModuleDestructions>();
    // Holds the cookies until the end of the test. A cookie left as a temporary would withdraw its
    // entry at the end of the statement, before any run.
    std::vector<callback_cookie> keep;
    keep.push_back(destructions->add(signed_order.note("first 5"), 0, 5));
    keep.push_back(destructions->add(signed_order.note("10"), 0, 10));
    keep.push_back(destructions->add(signed_order.note("second 5"), 0, 5));
    // -1 sorts below 0 here because priorities compare as signed. The same 32 bits, 0xFFFFFFFF,
    // come first in the unsigned store below.
    keep.push_back(destructions->add(signed_order.note("-1"), 0, -1));
    keep.push_back(destructions->add(signed_order.note("0"), 0, 0));
    destructions->run_all();
    EXPECT_EQ(signed_order.ran, (std::vector<std::string>{"10", "second 5", "first 5", "0", "-1"}));

    recorder unsigned_order;
    auto store = std::make_shared<callback_store>();
    keep.push_back(store->add(unsigned_order.note("first 5"), 0, 5));
    keep.push_back(store->add(unsigned_order.note("10"), 0, 10));
    keep.push_back(store->add(unsigned_order.note("second 5"), 0, 5));
    keep.push_back(store->add(unsigned_order.note("0xFFFFFFFF"), 0, 0xFFFFFFFFu));
    keep.push_back(store->add(unsigned_order.note("0"), 0, 0));
    run_store(*store);
    EXPECT_EQ(unsigned_order.ran,
              (std::vector<std::string>{"0xFFFFFFFF", "10", "second 5", "first 5", "0"}));
    EXPECT_EQ(keep[0].id(), 1);  // ids start at 1, per store
    EXPECT_EQ(keep[5].id(), 1);
}

TEST(CallbackStores, WithdrawingAPendingEntryMeansItNeverRuns) {
    recorder r;
    auto destructions = std::make_shared<ModuleDestructions>();
    callback_cookie withdrawn = destructions->add(r.note("withdrawn"), 0, 1);
    // A second cookie built from the same id, so that the entry can be named once more after the
    // first cookie has withdrawn it.
    callback_cookie copy_of_id(withdrawn.id(),
                               std::weak_ptr<ozm::storage::detail::cookie_issuer>(destructions));
    callback_cookie kept = destructions->add(r.note("kept"), 0, 1);
    destructions->remove(withdrawn);
    // remove() empties the cookie it is given, so its destructor has nothing left to withdraw.
    EXPECT_FALSE(withdrawn);
    destructions->run_all();
    EXPECT_EQ(r.ran, (std::vector<std::string>{"kept"}));

    // Withdrawing the same id again finds nothing.
    try {
        destructions->remove(copy_of_id);
        FAIL() << "expected Callback not found";
    } catch (const ozm::exceptions::error& e) {
        EXPECT_STREQ(e.what(), "Callback not found");
        EXPECT_EQ(e.code(), -1);
    }
    copy_of_id.clear();
    EXPECT_EQ(destructions->done_count(), 1u);  // only "kept", which ran

    auto store = std::make_shared<callback_store>();
    callback_cookie pending = store->add(r.note("never"), 0, 1);
    callback_cookie stale(pending.id(), std::weak_ptr<ozm::storage::detail::cookie_issuer>(store));
    pending.reset();
    // The two stores differ here: ModuleDestructions throws for an id it cannot find, and
    // callback_store lets it pass.
    EXPECT_NO_THROW(store->remove(stale));  // unknown ids are ignored
    run_store(*store);
    EXPECT_EQ(r.ran.size(), 1u);
    EXPECT_EQ(store->pending_count() + store->done_count(), 0u);
}

TEST(CallbackStores, RunOnRemoveRunsEverythingUpToTheWithdrawnEntry) {
    recorder r;
    auto destructions = std::make_shared<ModuleDestructions>();
    destructions->enable_run_on_remove();
    std::vector<callback_cookie> cookies;
    for (int i = 1; i <= 5; ++i) {
        // Names 1 to 5 get priorities 9 down to 5, so they run in the order of their names.
        cookies.push_back(destructions->add(r.note(std::to_string(i)), 0, 10 - i));
    }
    // Withdraws "3", priority 7. With run-on-remove on, 9, 8 and 7 run in that order, the
    // withdrawn entry included, and 6 and 5 stay pending.
    destructions->remove(cookies[2]);
    EXPECT_EQ(r.ran, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(destructions->pending_count(), 2u);
    EXPECT_NE(cookies[2].id(), 0);  // its entry waits in the done list for the cookie
    cookies[2].reset();
    // Three entries ran, and releasing the cookie of one takes it off the done list: 3 - 1 = 2.
    EXPECT_EQ(destructions->done_count(), 2u);
}

TEST(CallbackStores, ReleasingACookieAfterItsRunOrItsStoreIsQuiet) {
    recorder r;
    auto destructions = std::make_shared<ModuleDestructions>();
    callback_cookie ran = destructions->add(r.note("ran"), 0, 1);
    destructions->run_all();
    EXPECT_EQ(destructions->done_count(), 1u);
    // Nothing is left to withdraw after the run; the release just clears the entry from the done
    // list.
    EXPECT_NO_THROW(ran.reset());
    EXPECT_EQ(destructions->done_count(), 0u);

    callback_cookie orphan = destructions->add(r.note("dropped"), 0, 1);
    // Moving hands the entry over and leaves the source empty, so it is released once and not
    // twice.
    callback_cookie moved = std::move(orphan);
    EXPECT_FALSE(orphan);
    // The live cookie does not keep the store alive, so dropping the last shared pointer destroys
    // it here.
    destructions.reset();  // the store goes; its callbacks are destroyed, not run
    // A cookie does not notice that its store is gone: it still tests true, and only the reset
    // empties it.
    EXPECT_TRUE(moved);
    EXPECT_NO_THROW(moved.reset());
    EXPECT_FALSE(moved);
    EXPECT_EQ(r.ran, (std::vector<std::string>{"ran"}));
}

TEST(CallbackStores, ACallbackMayAddAHigherEntryThatRunsNext) {
    recorder r;
    auto destructions = std::make_shared<ModuleDestructions>();
    std::vector<callback_cookie> cookies;
    cookies.push_back(destructions->add(r.note("low"), 0, 1));
    cookies.push_back(destructions->add(
        [&] {
            r.ran.push_back("adds");
            // The new cookie has to be stored. Dropped here, it would withdraw the entry before
            // the run could reach it. Priority 100 beats the waiting 1, so "added" runs before
            // "low".
            cookies.push_back(destructions->add(r.note("added"), 0, 100));
        },
        0, 5));
    destructions->run_all();
    EXPECT_EQ(r.ran, (std::vector<std::string>{"adds", "added", "low"}));
}

TEST(CallbackStores, AFailingCallbackLeavesTheRestPending) {
    recorder r;
    auto destructions = std::make_shared<ModuleDestructions>();
    // Both cookies get names to keep their entries in the store during the two runs.
    auto a = destructions->add([] { throw std::runtime_error("boom"); }, 0, 5);
    auto b = destructions->add(r.note("later"), 0, 1);
    EXPECT_THROW(destructions->run_all(), std::runtime_error);
    // The failed callback is no longer pending, so the second run_all goes straight on to "later"
    // and does not throw again.
    EXPECT_EQ(destructions->pending_count(), 1u);
    destructions->run_all();
    EXPECT_EQ(r.ran, (std::vector<std::string>{"later"}));
}

TEST(CallbackStores, RandomAddsAndWithdrawalsKeepTheOrderOfAPlainSortedList) {
    // Reference: entries sorted by descending priority, newest first among equals.
    struct model_entry {
        std::uint32_t priority;
        int serial;
    };
    std::vector<model_entry> model;
    std::vector<std::pair<int, callback_cookie>> cookies;
    std::vector<int> ran;
    auto store = std::make_shared<callback_store>();
    // A fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    // Steps the generator, then returns its upper bits through the comma operator. The low bits of
    // such a generator repeat after very short cycles and would make the choices below regular.
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    for (int serial = 0; serial < 2000; ++serial) {
        // About one step in three withdraws a random entry before the step's own add, so the store
        // shrinks and grows through all 2000 steps.
        if (!cookies.empty() && next() % 3 == 0) {
            const std::size_t victim = next() % cookies.size();
            const int gone = cookies[victim].first;
            // Withdraws the entry in the store; the lines after it drop the same serial from the
            // cookie list and the model, which must stay in step.
            cookies[victim].second.reset();
            cookies.erase(cookies.begin() + static_cast<std::ptrdiff_t>(victim));
            std::erase_if(model, [gone](const model_entry& e) { return e.serial == gone; });
        }
        // Only eight priorities for up to 2000 entries, so ties are common and the newest-first
        // rule is put to use.
        const std::uint32_t priority = next() % 8;
        cookies.emplace_back(serial,
                             store->add([&ran, serial] { ran.push_back(serial); }, 0, priority));
        // Finds the first entry whose priority is not higher. With 7, 5, 5, 2 in the model, a new
        // 5 goes before the first 5, which puts the newest in front of its equals.
        auto at = std::find_if(model.begin(), model.end(),
                               [priority](const model_entry& e) { return e.priority <= priority; });
        model.insert(at, model_entry{priority, serial});
    }
    run_store(*store);
    std::vector<int> expected;
    for (const auto& e : model) {
        expected.push_back(e.serial);
    }
    EXPECT_EQ(ran, expected);
}

TEST(CallbackCookieHolder, ReportsItsIdAndWithdrawsOnRelease) {
    auto store = std::make_shared<callback_store>();
    store->add([] {}, 0, 1);  // id 1, dropped at once
    // Allocated with new because release() frees the object; it must not be deleted or used after
    // that call.
    auto* holder = new ozm::storage::callback_cookie_holder(store->add([] {}, 0x1000, 7));
    EXPECT_EQ(holder->id(), 2);
    EXPECT_EQ(store->pending_count(), 1u);
    holder->release();  // frees the holder
    EXPECT_EQ(store->pending_count(), 0u);

    auto data = std::make_shared<ozm::storage::callback_data>();
    {
        ozm::storage::callback_cookie_wrapper wrapper(
            new ozm::storage::callback_cookie_holder(store->add([] {}, 0, 1)), data);
        // Ids are not reused: the entries with ids 1 and 2 are gone, yet this one gets 3.
        EXPECT_EQ(wrapper.id(), 3);
        // One reference is the local pointer, the other is held by the wrapper until the block
        // ends, when its entry is withdrawn as well.
        EXPECT_EQ(data.use_count(), 2);
    }
    EXPECT_EQ(data.use_count(), 1);
    EXPECT_EQ(store->pending_count(), 0u);
}

// Nobody runs either store, so each callback must be withdrawn and the counter has to stay 0.
TEST(CallbackStores, AddAndWithdrawFromManyThreads) {
    auto destructions = std::make_shared<ModuleDestructions>();
    auto store = std::make_shared<callback_store>();
    std::atomic<int> ran{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                callback_cookie a = destructions->add([&] { ran.fetch_add(1); }, 0, i % 13);
                callback_cookie b = store->add([&] { ran.fetch_add(1); }, 0, i % 13);
                // Adding t makes neighbouring threads take different branches at the same i, which
                // mixes reset with remove.
                if ((i + t) % 2 == 0) {
                    a.reset();
                    b.reset();
                } else {
                    // Only a is withdrawn by hand here; b is left to its destructor at the end of
                    // the step, a third way of releasing an entry.
                    destructions->remove(a);
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // Checked after the joins, when no thread can still be adding. Withdrawn entries must not
    // linger in the done list either.
    EXPECT_EQ(destructions->pending_count() + destructions->done_count(), 0u);
    EXPECT_EQ(store->pending_count() + store->done_count(), 0u);
    EXPECT_EQ(ran.load(), 0);
}

}  // namespace
