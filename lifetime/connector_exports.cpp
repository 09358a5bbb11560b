// The executable's side of the connector: its store of the modules' registrations and the export
// through which they register.
#include "lifetime/connector_exports.h"

#include "common/exceptions.h"
#include "lifetime/callback_store.h"
#include "lifetime/main_at_exit.h"

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>

namespace ozm::storage::detail {

namespace {

using store_cell = std::shared_ptr<on_exit_callback_store>;

// Null until the first registration. Once set, it keeps pointing at the same cell, so readers can
// copy the shared pointer out of it.
std::atomic<store_cell*> connector_store{nullptr};

// Holds a reference on a module for a scope.
class module_pin {
  public:
    explicit module_pin(std::uint64_t address) {
        // Without the unchanged-refcount flag this call adds a reference, which the destructor's
        // FreeLibrary gives back.
        if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(address)),
                                &module_)) {
            throw ozm::exceptions::error("Provided module is invalid or already unloaded");
        }
    }
    ~module_pin() { FreeLibrary(module_); }
    module_pin(const module_pin&) = delete;
    module_pin& operator=(const module_pin&) = delete;

  private:
    HMODULE module_ = nullptr;
};

}  // namespace

std::shared_ptr<on_exit_callback_store> connector_store_instance() {
    if (store_cell* cell = connector_store.load(std::memory_order_acquire)) {
        return *cell;
    }
    auto made = std::make_unique<store_cell>(std::make_shared<on_exit_callback_store>());
    store_cell* expected = nullptr;
    if (connector_store.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel,
                                                std::memory_order_acquire)) {
        store_cell* cell = made.release();
        // Only the thread that published the cell gets here, so the run is hooked into the exit of
        // main once.
        ozm::main::register_at_exit_action(run_connector_store);
        return *cell;
    }
    return *expected;
}

void run_connector_store() {
    store_cell* cell = connector_store.load(std::memory_order_acquire);
    if (cell == nullptr) {
        return;
    }
    const std::shared_ptr<on_exit_callback_store> store = *cell;
    std::function<void()> callback;
    std::uint64_t module_address = 0;
    while (store->take_next(callback, module_address)) {
        // Pinned anew for each entry, so the module stays loaded while its code runs. If the
        // address no longer belongs to a loaded module this raises, and the entries behind it stay
        // pending.
        module_pin pin(module_address);
        callback();
    }
}

}  // namespace ozm::storage::detail

extern "C" {

ozm::storage::callback_cookie_holder_ifc* onexit_register_connector_tarvo_2(
    void (*callback)(void*), void* context, std::uint64_t module_address, std::int32_t priority) {
    const auto store = ozm::storage::detail::connector_store_instance();
    // The module address travels as the entry's data, for the pin at run time. The priority
    // becomes unsigned, so -1 turns into 0xFFFFFFFF and runs first.
    ozm::storage::callback_cookie cookie = store->add(
        [callback, context] {
            if (callback == nullptr) {
                throw std::bad_function_call();
            }
            callback(context);
        },
        module_address, static_cast<std::uint32_t>(priority));
    // If the allocation fails, the cookie's destructor withdraws the registration again.
    return new ozm::storage::callback_cookie_holder(std::move(cookie));
}
}
