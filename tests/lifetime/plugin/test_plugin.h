// The functions of the test plugins: shared objects that link the lifetime framework and are
// loaded with dlopen into a test executable, each a module with its own at-exit list.
#pragma once

#include <cstdint>

extern "C" {
using plugin_recorder = void (*)(const char* line);
using plugin_set_recorder_fn = void (*)(plugin_recorder recorder, const char* name);
using plugin_register_action_fn = void (*)(std::uint32_t priority);
using plugin_store_block_fn = void* (*)();
using plugin_store_set_fn = void (*)(const char* key, int value);
using plugin_store_get_fn = int (*)(const char* key);
using plugin_address_fn = void* (*)();
using plugin_unload_fn = void (*)();
}
