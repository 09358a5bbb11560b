// A test plugin: registers at-exit actions that report to the test executable, and reads and
// writes the process store.
#include "test_plugin.h"

#include "lifetime/at_exit.h"
#include "lifetime/process_store.h"

#include <string>

namespace {

// Exported C functions let the test executable drive this module: it hands in a recorder and a
// name, registers at-exit actions that report through them, and reads or writes the process store
// from inside the plugin.
plugin_recorder recorder = nullptr;
std::string plugin_name;

}  // namespace

extern "C" {

OZM_LIFETIME_EXPORT void plugin_set_recorder(plugin_recorder r, const char* name) {
    recorder = r;
    // The name is copied, so the caller's buffer may go away after the call.
    plugin_name = name;
}

OZM_LIFETIME_EXPORT void plugin_register_action(std::uint32_t priority) {
    // Only the priority is fixed here. Recorder and name are read when the action runs, so the
    // latest values count.
    ozm::lifetime::register_at_exit_action(priority, [priority] {
        if (recorder != nullptr) {
            // With name "p" and priority 5 the line is "p 5"; its text lives only until the
            // recorder returns.
            recorder((plugin_name + " " + std::to_string(priority)).c_str());
        }
    });
}

OZM_LIFETIME_EXPORT void* plugin_store_block() {
    return ozm::storage::find_process_store();
}

OZM_LIFETIME_EXPORT void plugin_store_set(const char* key, int value) {
    ozm::storage::process_store_set<int>(key, value);
}

OZM_LIFETIME_EXPORT int plugin_store_get(const char* key) {
    return ozm::storage::process_store_get<int>(key);
}

OZM_LIFETIME_EXPORT void* plugin_address() {
    return reinterpret_cast<void*>(&plugin_store_get);
}
}
