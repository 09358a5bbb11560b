/*
 * Mirrors the module's at-exit priorities of 200000 and up into the executable, with one
 * registration per distinct priority. connector_client_register() records the priority and calls
 * the executable's export; a failed attempt is queued and repeated on later calls. The executable
 * calls back through trampoline() into connector_callback(), which picks the largest recorded
 * priority and runs the module's own action list down to it. The client state is made on first
 * use, its lists are guarded by its lock, and destroy_connector_client() takes it away at exit.
 */
#include "lifetime/connector_client.h"

#include "common/exceptions.h"
#include "lifetime/at_exit.h"
#include "lifetime/callback_cookie_holder.h"
#include "lifetime/critical_section.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace ozm::lifetime::impl {

namespace {

constexpr std::uint32_t kConnectorBase = 200000;

using register_function = ozm::storage::callback_cookie_holder_ifc* (*)(void (*)(void*), void*,
                                                                        std::uint64_t,
                                                                        std::int32_t);

struct connector_client {
    threading::critical_section lock;
    // Distinct priorities still waiting for a callback, including those whose registration is
    // queued in `retry`.
    std::vector<std::uint32_t> registered;
    std::vector<std::uint32_t> retry;
    // Each wrapper also keeps alive the callback data whose address the executable holds as its
    // context.
    std::vector<std::shared_ptr<ozm::storage::callback_cookie_wrapper>> registrations;
};

std::atomic<connector_client*> client_state{nullptr};

connector_client& client() {
    connector_client* state = client_state.load(std::memory_order_acquire);
    if (state != nullptr) {
        return *state;
    }
    auto made = std::make_unique<connector_client>();
    // Threads may race to make the state. The loser's copy is freed by `made`, and the failed
    // exchange has loaded the winner's pointer into `state`.
    if (client_state.compare_exchange_strong(state, made.get(), std::memory_order_acq_rel,
                                             std::memory_order_acquire)) {
        return *made.release();
    }
    return *state;
}

void trampoline(void* context) {
    auto* function = static_cast<std::function<void()>*>(context);
    (*function)();  // an empty function raises std::bad_function_call
}

// This module's image base, as the executable pins it by.
std::uint64_t own_module_address() {
    HMODULE self = nullptr;
    const auto inside = reinterpret_cast<LPCWSTR>(&trampoline);
    // The flags look the module up by an address inside it and add no reference, so no FreeLibrary
    // is owed.
    if (GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            inside, &self)) {
        return reinterpret_cast<std::uintptr_t>(self);
    }
    // An address inside the module serves as well as its base, since the executable also looks the
    // module up by address.
    return reinterpret_cast<std::uintptr_t>(inside);
}

// Registers one priority with the executable; false (with the priority queued for a retry) on
// failure. Runs under the client's lock.
bool connect(connector_client& state, std::uint32_t priority) {
    try {
        auto data = std::make_shared<ozm::storage::callback_data>();
        data->function = [] { connector_callback(); };
        // Through a generic function pointer: FARPROC carries no signature of its own.
        const auto export_address =
            reinterpret_cast<register_function>(reinterpret_cast<void (*)()>(
                GetProcAddress(GetModuleHandleW(nullptr), "onexit_register_connector_tarvo_2")));
        if (export_address == nullptr) {
            throw ozm::exceptions::error("onexit_register_connector_tarvo_2 export not found");
        }
        // Room is made before the executable is called, so the push_back below cannot fail once
        // the registration exists.
        state.registrations.reserve(state.registrations.size() + 1);
        // Priority 200005 is passed as 5. The subtraction cannot wrap, because smaller priorities
        // are turned away in connector_client_register().
        ozm::storage::callback_cookie_holder_ifc* holder =
            export_address(&trampoline, &data->function, own_module_address(),
                           static_cast<std::int32_t>(priority - kConnectorBase));
        std::shared_ptr<ozm::storage::callback_cookie_wrapper> wrapper;
        try {
            wrapper = std::make_shared<ozm::storage::callback_cookie_wrapper>(holder, data);
        } catch (...) {
            // No wrapper owns the holder yet, so it is released by hand to withdraw the
            // registration.
            holder->release();
            throw;
        }
        state.registrations.push_back(std::move(wrapper));
        return true;
    } catch (const std::exception&) {
        state.retry.push_back(priority);
        return false;
    }
}

void retry_failed(connector_client& state) {
    while (!state.retry.empty()) {
        const std::uint32_t priority = state.retry.back();
        // Popped first because connect() queues the priority again when it fails; stopping at that
        // first failure keeps the loop from spinning.
        state.retry.pop_back();
        if (!connect(state, priority)) {
            return;
        }
    }
}

}  // namespace

void connector_client_register(std::uint32_t priority) {
    connector_client& state = client();
    threading::critical_section_lock hold(state.lock);
    if (priority < kConnectorBase) {
        retry_failed(state);
        return;
    }
    // One callback runs the actions of its priority and above, so a priority already listed needs
    // no second registration.
    if (std::find(state.registered.begin(), state.registered.end(), priority) !=
        state.registered.end()) {
        return;
    }
    state.registered.push_back(priority);
    if (connect(state, priority)) {
        retry_failed(state);
    }
}

void connector_callback() {
    connector_client* state = client_state.load(std::memory_order_acquire);
    if (state == nullptr) {
        return;
    }
    bool found = false;
    std::uint32_t priority = 0;
    std::vector<std::shared_ptr<ozm::storage::callback_cookie_wrapper>> dropped;
    {
        threading::critical_section_lock hold(state->lock);
        // The callback is not told which registration it belongs to. With 200000 and 200007
        // listed, the first call runs actions from 200007 up and the second those from 200000 up.
        auto largest = std::max_element(state->registered.begin(), state->registered.end());
        if (largest != state->registered.end()) {
            found = true;
            priority = *largest;
            state->registered.erase(largest);
        }
        if (state->registered.empty()) {
            dropped.swap(state->registrations);
        }
    }
    // Releasing a holder enters the executable's store, which takes its own lock, so this waits
    // until the client's lock is free.
    dropped.clear();
    if (found) {
        // Runs without the lock, as an action may register further actions and come back to
        // connector_client_register().
        run_at_exit_actions(priority);
    }
}

void destroy_connector_client() noexcept {
    // The exchange leaves null behind, so a second call deletes nothing and a later
    // connector_callback() returns at once.
    std::unique_ptr<connector_client> state(client_state.exchange(nullptr));
}

}  // namespace ozm::lifetime::impl
