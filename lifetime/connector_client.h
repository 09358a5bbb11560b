// The module side of the connector: every at-exit action of priority 200000 and up is also
// registered with the executable (onexit_register_connector_tarvo_2, found with GetProcAddress
// in the executable), once per priority, at connector priority `priority - 200000`. When the
// executable calls back after its main function, the module runs its own actions of the largest
// priority it registered and above; after the last call it withdraws its registrations.
//
// A registration that fails (the executable exports no connector, memory runs out) waits and is
// tried again by every later registration of an at-exit action; if it never succeeds the actions
// simply run in the module's own exit processing.
#pragma once

#include <cstdint>

namespace ozm::lifetime::impl {

// Called by register_at_exit_action for every priority. Raises nothing but std::bad_alloc.
void connector_client_register(std::uint32_t priority);

// What the executable calls back: takes the largest registered priority off the list, drops all
// registrations after the last one, and runs this module's actions of that priority and up.
void connector_callback();

// Drops the registrations (releasing them in the executable) and the client's state; an exit
// hook of the C run time.
void destroy_connector_client() noexcept;

}  // namespace ozm::lifetime::impl
