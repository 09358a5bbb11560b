/*
 * Holds a lock-free stack of actions and drains it once the tool's main function has returned.
 * Registration pushes a node at the head; the run pops nodes one by one, owns each while its
 * action executes and then frees it. The head pointer is the only shared state.
 */
#include "lifetime/main_at_exit.h"

#include "lifetime/at_exit.h"

#include <atomic>
#include <memory>

namespace ozm::main {

namespace {

using impl::at_exit_action_node;

std::atomic<at_exit_action_node*> main_at_exit_head{nullptr};

at_exit_action_node* pop_head() {
    at_exit_action_node* head = main_at_exit_head.load(std::memory_order_acquire);
    // A failed exchange stores the current head in `head`, so the loop ends with a node this
    // caller alone unlinked, or with null for an empty list.
    while (head != nullptr &&
           !main_at_exit_head.compare_exchange_weak(head, head->next, std::memory_order_acq_rel,
                                                    std::memory_order_acquire)) {
    }
    return head;
}

}  // namespace

namespace impl {

at_exit_action_node::action_failed_exception::action_failed_exception(std::exception_ptr failure)
    : ozm::exceptions::fatal(
          "ozm::main::impl::at_exit_action_node::action_failed_exception::action_failed_exception:"
          " atexit action throws exception!"),
      failure_(std::move(failure)) {}

}  // namespace impl

void register_at_exit_action(std::function<void()> action) {
    auto* node = new at_exit_action_node{std::move(action), nullptr};
    node->next = main_at_exit_head.load(std::memory_order_relaxed);
    while (!main_at_exit_head.compare_exchange_weak(node->next, node, std::memory_order_release,
                                                    std::memory_order_relaxed)) {
    }
}

void run_at_exit_actions() {
    // The node is unlinked before its action runs, so an action may register another one, which
    // this same loop then picks up.
    while (at_exit_action_node* popped = pop_head()) {
        std::unique_ptr<at_exit_action_node> node(popped);
        ozm::lifetime::impl::run_guarded<at_exit_action_node::action_failed_exception>(
            node->action);
    }
}

int run_wide_entry(int argc, wchar_t** argv, int (*tool_main)(int, wchar_t**)) {
    // An exception leaving `tool_main` skips the run below.
    const int result = tool_main(argc, argv);
    run_at_exit_actions();
    return result;
}

}  // namespace ozm::main
