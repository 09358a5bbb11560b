// The module's at-exit action list: actions with a priority, run highest first (among equal
// priorities the most recently registered first) down to a threshold. Every module that links this
// library has its own list. The C run time's exit processing runs everything down to 0, a host
// unloading the module runs 100000 and up (on_tarvo_dll_unload), and actions of 200000 and up are
// also run when the executable's main function returns (see connector_client.h).
//
//   ozm::lifetime::register_at_exit_action(10, [] { release_something(); });
//   ...
//   ozm::lifetime::run_at_exit_actions(100000);   // runs only the actions of 100000 and up
//
// Registration is lock-free and may happen on any thread, also while a run is going on; a run
// assumes one runner at a time. An action that raises a standard exception does not stop a run:
// the failure is raised and caught at once as action_failed_exception (so a debugger sees it) and
// written to the debug output.
#pragma once

#include "common/exceptions.h"

#include <cstdint>
#include <exception>
#include <functional>

namespace ozm::lifetime {

namespace impl {

struct at_exit_action_node {
    std::uint32_t priority;
    std::function<void()> action;
    at_exit_action_node* next;

    // What an action that raised a standard exception is reported as; carries that exception.
    class action_failed_exception : public ozm::exceptions::fatal {
      public:
        explicit action_failed_exception(std::exception_ptr failure);
        const std::exception_ptr& failure() const noexcept { return failure_; }

      private:
        std::exception_ptr failure_;
    };
};

// Runs one action as a run does: a standard exception is wrapped into `Failed`, raised, caught as
// ozm::exceptions::fatal and written to the debug output; anything else passes to the caller.
template <class Failed>
void run_guarded(const std::function<void()>& action);

// Writes a caught action failure to the debug output.
void report_action_failure(const ozm::exceptions::fatal& failure,
                           const std::exception_ptr& cause) noexcept;

template <class Failed>
void run_guarded(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception&) {
        try {
            throw Failed(std::current_exception());
        } catch (const ozm::exceptions::fatal& failure) {
            report_action_failure(failure, static_cast<const Failed&>(failure).failure());
        }
    }
}

}  // namespace impl

// Adds an action of `priority`. Thread-safe and lock-free. The first registration of the module
// hooks the list into the C run time's exit processing. Raises std::bad_alloc when out of memory.
void register_at_exit_action(std::uint32_t priority, std::function<void()> action);

// Runs and removes every action of priority `threshold` or higher, highest first. Actions pushed
// during the run at or above the threshold run in the same run. Raises ozm::exceptions::error
// ("Cannot create event") when the exit event cannot be made, and whatever non-standard
// exception an action raises.
void run_at_exit_actions(std::uint32_t threshold);

}  // namespace ozm::lifetime
