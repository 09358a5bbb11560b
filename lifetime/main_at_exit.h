// The executable's main-module exit list and its wide entry function. The list runs once, right
// after the executable's main function has returned and before the C run time's exit processing:
// the moment at which modules of the process run their connector-level at-exit actions (priority
// 200000 and up) while everything the process needs is still alive.
//
//   int main(int argc, char** argv) {
//       std::vector<std::wstring> wide = ...;       // the arguments as wide text
//       return ozm::main::run_wide_entry(argc, wide_argv, tool_main);
//   }
//
// When the process ends through exit() before the main function returns, the list is not run;
// every module's at-exit actions then run in the C run time's exit processing.
#pragma once

#include "common/exceptions.h"

#include <exception>
#include <functional>

namespace ozm::main {

namespace impl {

struct at_exit_action_node {
    std::function<void()> action;
    at_exit_action_node* next;

    // What a main-module action that raised a standard exception is reported as.
    class action_failed_exception : public ozm::exceptions::fatal {
      public:
        explicit action_failed_exception(std::exception_ptr failure);
        const std::exception_ptr& failure() const noexcept { return failure_; }

      private:
        std::exception_ptr failure_;
    };
};

}  // namespace impl

// Pushes an action on the main-module list (lock-free). Raises std::bad_alloc.
void register_at_exit_action(std::function<void()> action);

// Runs the main-module list, newest first, each action once. A standard exception from an action
// is raised and caught as action_failed_exception, written to the debug output, and the run goes
// on.
void run_at_exit_actions();

// The executable's wide entry: calls `tool_main(argc, argv)`, then runs the main-module list, and
// returns tool_main's result (which the caller returns to the C run time).
int run_wide_entry(int argc, wchar_t** argv, int (*tool_main)(int, wchar_t**));

}  // namespace ozm::main
