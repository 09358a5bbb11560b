// The at-exit action list: a lock-free stack of nodes that a run searches for the highest
// priority each time, so that pushes never wait and a run sees nodes pushed while it runs.
#include "lifetime/at_exit.h"

#include "lifetime/connector_client.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

namespace ozm::lifetime {

namespace {

using impl::at_exit_action_node;

std::atomic<at_exit_action_node*> at_exit_head{nullptr};
std::atomic_flag exit_hooks_registered = ATOMIC_FLAG_INIT;
std::atomic<unsigned char> exit_started{0};
std::atomic<HANDLE> exit_event{nullptr};

void close_exit_event() {
    if (HANDLE event = exit_event.exchange(nullptr)) {
        CloseHandle(event);
    }
}

void destroy_connector_client_at_exit() {
    impl::destroy_connector_client();
}

void run_all_at_exit() {
    run_at_exit_actions(0);
}

// Makes the exit event on the first run and signals it.
void signal_exit_event() {
    HANDLE event = exit_event.load(std::memory_order_acquire);
    if (event == nullptr) {
        HANDLE created =
            CreateEventW(nullptr, TRUE, exit_started.load() != 0 ? TRUE : FALSE, nullptr);
        if (created == nullptr) {
            throw ozm::exceptions::error(static_cast<int>(GetLastError()), "Cannot create event");
        }
        if (exit_event.compare_exchange_strong(event, created)) {
            event = created;
        } else {
            CloseHandle(created);  // `event` now holds the winner's handle
        }
    }
    SetEvent(event);
}

// Takes the node of the highest priority (the nearest the head among equals) out of the list;
// nullptr when the list is empty or that priority is below `threshold`.
at_exit_action_node* pop_best(std::uint32_t threshold) {
    at_exit_action_node* head = at_exit_head.load(std::memory_order_acquire);
    at_exit_action_node* best = nullptr;
    at_exit_action_node* best_previous = nullptr;
    at_exit_action_node* previous = nullptr;
    for (at_exit_action_node* node = head; node != nullptr; previous = node, node = node->next) {
        if (best == nullptr || node->priority > best->priority) {
            best = node;
            best_previous = previous;
        }
    }
    if (best == nullptr || best->priority < threshold) {
        return nullptr;
    }
    if (best_previous != nullptr) {
        best_previous->next = best->next;
        return best;
    }
    at_exit_action_node* expected = best;
    if (!at_exit_head.compare_exchange_strong(expected, best->next, std::memory_order_acq_rel,
                                              std::memory_order_acquire)) {
        // Nodes were pushed in front of it meanwhile: it is now inside the list.
        at_exit_action_node* node = expected;
        while (node->next != best) {
            node = node->next;
        }
        node->next = best->next;
    }
    return best;
}

}  // namespace

namespace impl {

at_exit_action_node::action_failed_exception::action_failed_exception(std::exception_ptr failure)
    : ozm::exceptions::fatal(
          "ozm::lifetime::impl::at_exit_action_node::action_failed_exception::action_failed_"
          "exception: atexit action throws exception!"),
      failure_(std::move(failure)) {}

void report_action_failure(const ozm::exceptions::fatal& failure,
                           const std::exception_ptr& cause) noexcept {
    try {
        std::string text = failure.what();
        try {
            if (cause) {
                std::rethrow_exception(cause);
            }
        } catch (const std::exception& e) {
            text += " ";
            text += e.what();
        } catch (...) {
        }
        OutputDebugStringA(text.c_str());
    } catch (...) {
        // Out of memory while reporting: the failure stays visible to a debugger only.
    }
}

}  // namespace impl

void register_at_exit_action(std::uint32_t priority, std::function<void()> action) {
    auto* node = new at_exit_action_node{priority, std::move(action), nullptr};
    node->next = at_exit_head.load(std::memory_order_relaxed);
    while (!at_exit_head.compare_exchange_weak(node->next, node, std::memory_order_release,
                                               std::memory_order_relaxed)) {
    }
    if (!exit_hooks_registered.test_and_set()) {
        // The run time calls these in reverse: the actions, then the connector client, then the
        // exit event.
        std::atexit(close_exit_event);
        std::atexit(destroy_connector_client_at_exit);
        std::atexit(run_all_at_exit);
    }
    try {
        impl::connector_client_register(priority);
    } catch (const std::exception&) {
        // The action stays registered; it then runs at this module's own exit processing.
    }
}

void run_at_exit_actions(std::uint32_t threshold) {
    exit_started.store(1);
    signal_exit_event();
    while (at_exit_action_node* popped = pop_best(threshold)) {
        std::unique_ptr<at_exit_action_node> node(popped);
        impl::run_guarded<at_exit_action_node::action_failed_exception>(node->action);
    }
}

}  // namespace ozm::lifetime
