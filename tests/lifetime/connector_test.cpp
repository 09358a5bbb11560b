// Several modules in one process: test plugins (shared objects linking the framework) loaded with
// dlopen into this executable, which exports the connector. The process store is shared; the
// connector calls each module back by priority, withdraws its registrations, and refuses a
// module that is gone.
#include "lifetime/connector_exports.h"
#include "lifetime/main_at_exit.h"
#include "lifetime/process_store.h"
#include "plugin/test_plugin.h"

#include <platform/testing_debug.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace {

// Guards the list below: plugins append through record and tests drain it with take_recorded. The
// list is shared by the whole executable, so lines a test leaves undrained would turn up in a
// later test's comparison.
std::mutex recorded_lock;
std::vector<std::string> recorded;

void record(const char* line) {
    std::lock_guard<std::mutex> hold(recorded_lock);
    recorded.emplace_back(line);
}

// Moves the lines out and leaves an empty list under one lock, so a test sees just what was
// recorded since the previous drain.
std::vector<std::string> take_recorded() {
    std::lock_guard<std::mutex> hold(recorded_lock);
    return std::exchange(recorded, {});
}

// One loaded plugin; unloaded when the holder goes (or by unload()).
class plugin {
  public:
    // RTLD_LOCAL keeps a plugin's exported names out of the global scope. The plugins are looked
    // up by the same names, so each lookup has to go through that plugin's own handle.
    plugin(const char* path, const char* name) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        if (handle_ == nullptr) {
            ADD_FAILURE() << dlerror();
            return;
        }
        // Installed straight after loading, so actions registered later can report. The name
        // becomes the prefix of each recorded line, as in "a 250000".
        symbol<plugin_set_recorder_fn>("plugin_set_recorder")(&record, name);
    }
    ~plugin() { unload(); }
    // Clearing the handle makes a second call do nothing, so the destructor can follow an explicit
    // unload without closing the library twice.
    void unload() {
        if (handle_ != nullptr) {
            dlclose(handle_);
            handle_ = nullptr;
        }
    }
    // F has to match the plugin's real signature, because the cast checks nothing. EXPECT_NE is
    // used since the ASSERT macros return without a value and cannot stand in a function that
    // returns one.
    template <class F>
    F symbol(const char* name) {
        void* address = dlsym(handle_, name);
        EXPECT_NE(address, nullptr) << name;
        return reinterpret_cast<F>(address);
    }
    void register_action(std::uint32_t priority) {
        symbol<plugin_register_action_fn>("plugin_register_action")(priority);
    }

  private:
    void* handle_;
};

// Loaded on first use and kept open until the process ends, so registrations left by one test are
// still there in the next.
plugin& plugin_a() {
    static plugin loaded(OZM_PLUGIN_A, "a");
    return loaded;
}
plugin& plugin_b() {
    static plugin loaded(OZM_PLUGIN_B, "b");
    return loaded;
}

// Counts callbacks that have run as well as those waiting, because a finished entry stays until it
// is released. Tests compare with a count taken at their start, as earlier tests may have left
// entries.
std::size_t connector_entries() {
    auto store = ozm::storage::detail::connector_store_instance();
    return store->pending_count() + store->done_count();
}

TEST(MultiModule, TwoModulesAndTheExecutableShareOneProcessStore) {
    // The three modules race to create the store: one class registration wins, the others
    // find its block.
    auto find_a = plugin_a().symbol<plugin_store_block_fn>("plugin_store_block");
    auto find_b = plugin_b().symbol<plugin_store_block_fn>("plugin_store_block");
    // The symbols are resolved before this gate, so once it opens the threads go straight to the
    // store lookup and their calls overlap as far as possible.
    std::atomic<bool> go{false};
    void* block_a = nullptr;
    void* block_b = nullptr;
    void* block_exe = nullptr;
    std::thread a([&] {
        while (!go.load()) {
        }
        block_a = find_a();
    });
    std::thread b([&] {
        while (!go.load()) {
        }
        block_b = find_b();
    });
    std::thread exe([&] {
        while (!go.load()) {
        }
        block_exe = ozm::storage::find_process_store();
    });
    go.store(true);
    // The block pointers are plain variables; joining first makes the threads' writes visible to
    // the checks below.
    a.join();
    b.join();
    exe.join();
    ASSERT_NE(block_a, nullptr);
    EXPECT_EQ(block_a, block_b);
    EXPECT_EQ(block_a, block_exe);
    EXPECT_EQ(block_a, ozm::storage::find_process_store());

    // Equal addresses alone would not show that the modules agree on the contents, so a value
    // written through plugin a is read back through plugin b and the executable.
    plugin_a().symbol<plugin_store_set_fn>("plugin_store_set")("shared.answer", 42);
    EXPECT_EQ(plugin_b().symbol<plugin_store_get_fn>("plugin_store_get")("shared.answer"), 42);
    EXPECT_EQ(ozm::storage::process_store_get<int>("shared.answer"), 42);
}

TEST(MultiModule, ConnectorCallbacksRunByPriorityAcrossModulesAndAreWithdrawn) {
    const std::size_t before = connector_entries();
    plugin_a().register_action(250000);
    plugin_a().register_action(201008);
    plugin_a().register_action(10);
    plugin_b().register_action(200050);
    plugin_b().register_action(230000);
    plugin_b().register_action(230000);  // the same connector priority connects once
    plugin_b().register_action(199999);  // never reaches the executable
    // Four new entries: 250000 and 201008 from a, 200050 and 230000 from b. Priorities 10 and
    // 199999 stay inside their modules, and the second 230000 shares the first one's entry.
    EXPECT_EQ(connector_entries(), before + 4);

    ozm::storage::detail::run_connector_store();
    // The modules interleave by descending priority instead of running one after the other. Both
    // 230000 actions of b run although that priority has a single connector entry.
    EXPECT_EQ(take_recorded(), (std::vector<std::string>{"a 250000", "b 230000", "b 230000",
                                                         "a 201008", "b 200050"}));
    EXPECT_EQ(connector_entries(), before);  // each module withdrew after its last call
}

TEST(MultiModule, UnloadingAModuleRunsItsActionsFromOneHundredThousandUp) {
    plugin_a().register_action(10);
    plugin_a().register_action(99999);
    plugin_a().register_action(100000);
    plugin_a().register_action(150000);
    plugin_a().register_action(201008);
    // Calls the unload hook directly and leaves the library mapped, so the connector can still
    // call into it afterwards. The limit is inclusive: 100000 runs, while 99999 and 10 do not.
    plugin_a().symbol<plugin_unload_fn>("on_tarvo_dll_unload")();
    EXPECT_EQ(take_recorded(), (std::vector<std::string>{"a 201008", "a 150000", "a 100000"}));

    // Its connector registration is still there; calling it back finds nothing left to run.
    ozm::storage::detail::run_connector_store();
    EXPECT_TRUE(take_recorded().empty());
}

int exe_callback_runs = 0;
// The counter arrives as the context, so a test can pass the address of its own local variable.
void exe_callback(void* context) {
    ++*static_cast<int*>(context);
}

TEST(MultiModule, TheExportReturnsAHolderThatReportsItsIdAndWithdraws) {
    const std::size_t before = connector_entries();
    // An address inside this executable names a module that is still loaded, the opposite of the
    // stale address used in the later tests.
    const auto here = reinterpret_cast<std::uint64_t>(&exe_callback);
    auto* pending = onexit_register_connector_tarvo_2(&exe_callback, &exe_callback_runs, here, 7);
    ASSERT_NE(pending, nullptr);
    EXPECT_GT(pending->id(), 0);
    EXPECT_EQ(connector_entries(), before + 1);
    // Releasing before any run withdraws the waiting entry, so the run further down calls the
    // callback once, for the second registration.
    pending->release();
    EXPECT_EQ(connector_entries(), before);

    auto* ran = onexit_register_connector_tarvo_2(&exe_callback, &exe_callback_runs, here, 7);
    ozm::storage::detail::run_connector_store();
    EXPECT_EQ(exe_callback_runs, 1);
    EXPECT_EQ(connector_entries(), before + 1);  // done, kept until released
    ran->release();
    EXPECT_EQ(connector_entries(), before);
}

bool is_loaded(const char* path) {
    // RTLD_NOLOAD never loads anything: it gives a handle when the library is already present and
    // null otherwise. That handle counts as a reference, so it must be closed or the query would
    // itself keep the library loaded.
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        dlclose(handle);
    }
    return handle != nullptr;
}

TEST(MultiModule, AModuleUnloadedBeforeItsCallbackIsRefused) {
    std::uint64_t gone_address = 0;
    {
        // The inner scope unloads the plugin at its end. The address is kept as a plain number and
        // only identifies where the module used to be.
        plugin c(OZM_PLUGIN_C, "c");
        gone_address =
            reinterpret_cast<std::uint64_t>(c.symbol<plugin_address_fn>("plugin_address")());
    }
    // If the library were still mapped, the address would belong to a live module and the refusal
    // below would prove nothing.
    ASSERT_FALSE(is_loaded(OZM_PLUGIN_C));

    int runs = 0;
    auto* holder = onexit_register_connector_tarvo_2(&exe_callback, &runs, gone_address, 5);
    try {
        ozm::storage::detail::run_connector_store();
        FAIL() << "expected the unloaded module to be refused";
    } catch (const ozm::exceptions::error& e) {
        EXPECT_STREQ(e.what(), "Provided module is invalid or already unloaded");
        EXPECT_EQ(e.code(), -1);
    }
    EXPECT_EQ(runs, 0);
    // The entry survives the refusal and its context points at the local counter, so it has to be
    // withdrawn before the test returns.
    holder->release();
}

// Last: the main-module list runs once per process.
TEST(MultiModule, TheMainModuleListReportsFailuresAndGoesOn) {
    std::uint64_t gone_address = 0;
    {
        plugin c(OZM_PLUGIN_C, "c");
        gone_address =
            reinterpret_cast<std::uint64_t>(c.symbol<plugin_address_fn>("plugin_address")());
    }
    int runs = 0;
    auto* holder = onexit_register_connector_tarvo_2(&exe_callback, &runs, gone_address, 5);
    std::vector<std::string> ran;
    ozm::main::register_at_exit_action([&] { ran.push_back("first registered"); });
    // Sits between the two recording actions. The list runs newest first, so "first registered"
    // appears only if the run carries on past this exception.
    ozm::main::register_at_exit_action([] { throw std::runtime_error("main action failed"); });
    ozm::main::register_at_exit_action([&] { ran.push_back("last registered"); });

    ozm::platform::testing::debug_capture capture;
    // Also runs the connector store, after the list's own actions. The refused module is therefore
    // the second string captured, under the same prefix as the failed action, and neither failure
    // leaves this call.
    ozm::main::run_at_exit_actions();
    EXPECT_EQ(ran, (std::vector<std::string>{"last registered", "first registered"}));
    EXPECT_EQ(runs, 0);
    const std::string prefix =
        "ozm::main::impl::at_exit_action_node::action_failed_exception::action_failed_exception: "
        "atexit action throws exception! ";
    EXPECT_EQ(capture.strings(), (std::vector<std::string>{
                                     prefix + "main action failed",
                                     prefix + "Provided module is invalid or already unloaded"}));
    holder->release();
}

}  // namespace
