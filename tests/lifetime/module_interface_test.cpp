// Module interfaces, module holders and the registry: shared holders, acquisition failures, the
// registry's set, and the destruction check of a module holder.
#include "lifetime/module_holder.h"
#include "lifetime/module_interface.h"
#include "lifetime/module_lifetime_singleton.h"
#include "test_modules.h"

#include <platform/testing_debug.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

using namespace lifetime_test;
using ozm::log::detail::GetModuleLifetimeObject;
using ozm::mi::EmptyLibraryDescriptor;
using ozm::mi::ModuleInterface;

// Counts calls of the acquire function, not modules created, and is atomic because the first Get()
// is raced by several threads.
std::atomic<int> acquisitions{0};
ozm::mi::module_holder_object<TestModule<1>> holder_1;
// Hands out a second reference to the module that the holder owns. The holder is created on the
// first call, so it stays unready until some interface really acquires.
std::shared_ptr<ITestModule<1>> acquire_1() {
    acquisitions.fetch_add(1);
    return holder_1.get().module;
}
using interface_1 =
    ModuleInterface<ITestModule<1>, acquire_1, GetModuleLifetimeObject, EmptyLibraryDescriptor>;

TEST(ModuleInterface, InstancesShareOneHolderAndAcquireOnce) {
    interface_1 a;
    interface_1 b;
    // Asking whether the module is loaded must not load it; the two checks below confirm that
    // neither the acquire function nor the holder was touched.
    EXPECT_FALSE(a.IsLoaded());  // creates nothing
    EXPECT_EQ(acquisitions.load(), 0);
    EXPECT_FALSE(holder_1.is_ready());

    std::vector<std::thread> threads;
    std::vector<ITestModule<1>*> seen(8);
    for (int i = 0; i < 8; ++i) {
        // Each thread uses a temporary interface that is gone at the end of the statement. The
        // pointer stays valid because holder_1 owns the module, not the interface instance.
        threads.emplace_back([&, i] { seen[i] = interface_1().Get(); });
    }
    for (auto& t : threads) {
        t.join();
    }
    ITestModule<1>* module = a.Get();
    ASSERT_NE(module, nullptr);
    for (auto* p : seen) {
        EXPECT_EQ(p, module);
    }
    EXPECT_EQ(b.Get(), module);
    EXPECT_EQ(module->Number(), 1);
    // Ten instances, a, b and eight temporaries, caused one acquisition, because the state belongs
    // to the interface type and not to the instance.
    EXPECT_EQ(acquisitions.load(), 1);
    EXPECT_TRUE(a.IsLoaded());
    EXPECT_TRUE(b.IsAvailable());
    EXPECT_FALSE(a.Unload());
    EXPECT_EQ(a.Get(), module);  // Unload changed nothing
    EXPECT_TRUE(GetModuleLifetimeObject()->IsModuleRegistered(module));
    // The one reference left is the holder's own. An interface that kept a reference would make
    // the module look held elsewhere when its holder is destroyed, which the last test shows being
    // refused.
    EXPECT_EQ(holder_1.get().module.use_count(), 1);  // Get() keeps no reference
}

// Returns a module of an unrelated interface. This compiles, so the mismatch shows only at run
// time, as a null pointer from Get() and not as an exception.
std::shared_ptr<IOtherModule> acquire_other() {
    return std::make_shared<OtherModule>();
}
using mismatched_interface =
    ModuleInterface<ITestModule<2>, acquire_other, GetModuleLifetimeObject, EmptyLibraryDescriptor>;

TEST(ModuleInterface, AModuleOfAnotherInterfaceGivesAnEmptyReference) {
    mismatched_interface mismatched;
    EXPECT_EQ(mismatched.Get(), nullptr);
    EXPECT_FALSE(mismatched.IsAvailable());
    EXPECT_FALSE(mismatched.IsLoaded());
}

std::atomic<int> failing_acquisitions{0};
// Throws on every call, so the counter tells a remembered failure from a repeated attempt.
std::shared_ptr<ITestModule<3>> acquire_failing() {
    failing_acquisitions.fetch_add(1);
    throw std::runtime_error("module refused");
}
using failing_interface = ModuleInterface<ITestModule<3>, acquire_failing, GetModuleLifetimeObject,
                                          EmptyLibraryDescriptor>;

std::shared_ptr<ITestModule<4>> acquire_delay_failed() {
    throw ozm::exceptions::delay_load_failed();
}
using delay_failed_interface = ModuleInterface<ITestModule<4>, acquire_delay_failed,
                                               GetModuleLifetimeObject, EmptyLibraryDescriptor>;

TEST(ModuleInterface, AnAcquisitionFailureIsRaisedByEveryGet) {
    failing_interface failing;
    for (int i = 0; i < 3; ++i) {
        try {
            failing.Get();
            FAIL() << "expected the acquisition's exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "module refused");
        }
    }
    // An ordinary acquisition failure passes through IsAvailable() too. After three Get() calls
    // and this one the acquire function has still run once.
    EXPECT_THROW(failing.IsAvailable(), std::runtime_error);
    EXPECT_EQ(failing_acquisitions.load(), 1);

    delay_failed_interface delay_failed;
    // A failed delay load is the exception that IsAvailable() turns into a plain false. Get()
    // still raises it, so callers can probe first without a try block.
    EXPECT_FALSE(delay_failed.IsAvailable());
    EXPECT_THROW(delay_failed.Get(), ozm::exceptions::delay_load_failed);
}

TEST(ModuleRegistry, RegisteringAModuleTwiceIsFatalAndKeepsOneEntry) {
    // A registry of the test's own, separate from the process singleton, so the duplicate
    // registration leaves the other tests' modules alone.
    auto registry = std::make_shared<ozm::mi::ModuleLifetimeLib>();
    OtherModule module;
    registry->RegisterModule(&module);
    try {
        registry->RegisterModule(&module);
        FAIL() << "expected fatal";
    } catch (const ozm::exceptions::fatal& e) {
        EXPECT_STREQ(e.what(), "Module is being registered for the second time");
    }
    EXPECT_TRUE(registry->IsModuleRegistered(&module));
    EXPECT_FALSE(registry->IsModuleUsedByOthers(&module));
    // An acquire function that returns an empty pointer gives null back; it is not treated as an
    // error.
    EXPECT_EQ(registry->AcquireModule([] { return std::shared_ptr<ozm::mi::IModule>(); }), nullptr);
}

TEST(ModuleRegistry, DestructionsRunWhenAskedOrWhenTheRegistryGoes) {
    std::vector<int> ran;
    auto registry = std::make_shared<ozm::mi::ModuleLifetimeLib>();
    // The returned cookies stay in named variables because releasing one withdraws its callback. A
    // discarded result would leave nothing to run.
    auto low = registry->AddDestruction([&] { ran.push_back(1); }, 0, 1);
    auto high = registry->AddDestruction([&] { ran.push_back(2); }, 0, 2);
    auto withdrawn = registry->AddDestruction([&] { ran.push_back(3); }, 0, 3);
    registry->RemoveDestruction(withdrawn);
    registry->RunDestructions();
    // The higher last argument runs first, so 2 comes before 1, and 3 is absent because it was
    // withdrawn before the run.
    EXPECT_EQ(ran, (std::vector<int>{2, 1}));
    // Once the destructions have run, the registry refuses new ones, since nothing would run them
    // later. Removing one that already ran is still accepted.
    EXPECT_THROW(registry->AddDestruction([] {}, 0, 1), ozm::exceptions::error);
    EXPECT_NO_THROW(registry->RemoveDestruction(low));
    EXPECT_NO_THROW(registry->EnableRunOnRemove());

    auto second = std::make_shared<ozm::mi::ModuleLifetimeLib>();
    auto pending = second->AddDestruction([&] { ran.push_back(4); }, 0, 1);
    // Drops the only reference without calling RunDestructions, so the callback can only come from
    // the registry's own destruction.
    second.reset();
    EXPECT_EQ(ran.back(), 4);
}

// Module holders destroyed by this test's own priority, so that nothing else runs.
constexpr std::uint32_t kHolderBand = 3500000000u;
// Builds the holder from the library's create and destroy functions but with this test's priority.
// Running actions from 3500000000 up then reaches these holders and leaves lower ones such as
// holder_1 alone.
template <int N>
using test_holder_object = ozm::lifetime::lifetime_object<
    ozm::mi::module_holder<TestModule<N>>, kHolderBand,
    &ozm::mi::detail::create_module_holder<
        TestModule<N>, &ozm::mi::detail::make_module<TestModule<N>>, &GetModuleLifetimeObject>,
    &ozm::mi::detail::destroy_module_holder<TestModule<N>>>;

test_holder_object<5> released_holder;
test_holder_object<6> still_held_holder;

TEST(ModuleHolder, DestroysAnUnsharedModuleAndRefusesAModuleHeldElsewhere) {
    ozm::platform::testing::debug_capture capture;
    // The counter is shared by the whole executable, so the test relies on the difference and not
    // on the absolute value.
    const int destroyed_before = modules_destroyed.load();
    EXPECT_EQ(released_holder.get().module->Number(), 5);
    // A second owner beside the holder. Module 6 therefore has two references when its holder is
    // destroyed, while module 5 has one.
    std::shared_ptr<TestModule<6>> extra = still_held_holder.get().module;
    ozm::lifetime::run_at_exit_actions(kHolderBand);

    EXPECT_EQ(modules_destroyed.load(), destroyed_before + 1);  // module 5 only
    EXPECT_EQ(extra->Number(), 6);
    // One reference is extra and the other belongs to the holder. A count of 1 would mean that the
    // holder had let go of a module still in use.
    EXPECT_EQ(extra.use_count(), 2);  // the refused holder stays alive, not freed
    // The refused holder counts as destroyed as well: its module lives on, but get() no longer
    // gives access to it.
    EXPECT_THROW(still_held_holder.get(), ozm::lifetime::object_already_destroyed);
    EXPECT_THROW(released_holder.get(), ozm::lifetime::object_already_destroyed);
    const auto strings = capture.strings();
    // Module 5 goes silently and just the refusal is reported. It does not escape
    // run_at_exit_actions, so the other holder's action is not lost.
    ASSERT_EQ(strings.size(), 1u);
    EXPECT_NE(strings[0].find("Module being destroyed is still held somewhere else"),
              std::string::npos);
}

}  // namespace
