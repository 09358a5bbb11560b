// The two functions that modules of one process call each other through at the end of the
// process, exported under these plain names:
//
// - onexit_register_connector_tarvo_2, exported by the executable: a module registers a callback
//   that the executable calls right after its main function returned (from the main-module list,
//   main_at_exit.h), in descending priority across all modules. The registering module is pinned
//   while its callback runs. The result is never null; the caller owns it and ends the
//   registration with its release().
// - on_tarvo_dll_unload, exported by every module that links this library: runs the module's
//   at-exit actions of priority 100000 and up, for a host about to unload it.
//
// The executable gets the first by linking this library with ozm_lifetime_executable() (CMake),
// a module gets the second with ozm_lifetime_module(); both make the names dynamic symbols.
#pragma once

#include "lifetime/callback_cookie_holder.h"
#include "lifetime/callback_store.h"

#include <cstdint>

extern "C" {

// Registers `callback(context)` to run after the main function; `module_address` lies inside
// the registering module (its image base). Raises std::bad_alloc when out of memory.
OZM_LIFETIME_EXPORT ozm::storage::callback_cookie_holder_ifc* onexit_register_connector_tarvo_2(
    void (*callback)(void*), void* context, std::uint64_t module_address, std::int32_t priority);

// Runs this module's at-exit actions of priority 100000 and up.
OZM_LIFETIME_EXPORT void on_tarvo_dll_unload();
}

namespace ozm::storage::detail {

// The executable's main-module action that runs the connector store (the first registration
// pushes it). Raises ozm::exceptions::error "Provided module is invalid or already unloaded" when
// a registering module can no longer be pinned; the entries still pending are then not run.
void run_connector_store();

// The executable's store; created by the first registration, never released.
std::shared_ptr<on_exit_callback_store> connector_store_instance();

}  // namespace ozm::storage::detail
