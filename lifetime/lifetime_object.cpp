// The parts of lifetime_object that do not depend on the value type: the creator election, the
// creation event, the failure marker and the errors.
#include "lifetime/lifetime_object.h"

#include <windows.h>

namespace ozm::lifetime::impl {

struct event_cell {
    HANDLE event;
};

namespace {

// Its address marks a failed creation.
const unsigned char failed_creation = 0;

// The lifetime_objects that the calling thread is creating, innermost first.
thread_local const creation_scope* creating = nullptr;

}  // namespace

creation_scope::creation_scope(const void* object) noexcept : object_(object), outer_(creating) {
    creating = this;
}

creation_scope::~creation_scope() {
    creating = outer_;
}

void* failure_marker() noexcept {
    return const_cast<unsigned char*>(&failed_creation);
}

void raise_not_static() {
    throw ozm::exceptions::fatal(
        "lifetime_object must be allocated on static memory (static or global variable or member "
        "of such a variable).");
}

void raise_destroyed() {
    throw ozm::lifetime::object_already_destroyed();
}

void raise_creation_failure(std::exception_ptr* error_cell) {
    if (error_cell != nullptr && *error_cell) {
        std::rethrow_exception(*error_cell);
    }
    throw ozm::lifetime::object_creation_error();
}

bool elect_creator(event_cell*& cell) {
    std::atomic_ref<event_cell*> shared(cell);
    if (shared.load(std::memory_order_acquire) != nullptr) {
        return false;
    }
    auto made = std::make_unique<event_cell>();
    made->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (made->event == nullptr) {
        throw ozm::exceptions::error(static_cast<int>(GetLastError()), "Cannot create event");
    }
    event_cell* expected = nullptr;
    if (!shared.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
        CloseHandle(made->event);
        return false;
    }
    made.release();
    event_cell** field = &cell;
    try {
        register_at_exit_action(0, [field] {
            std::unique_ptr<event_cell> owned(
                std::atomic_ref<event_cell*>(*field).exchange(nullptr, std::memory_order_acq_rel));
            if (owned) {
                CloseHandle(owned->event);
            }
        });
    } catch (const std::exception&) {
        // Without memory for the action the event stays open until the process ends.
    }
    return true;
}

void wait_for_creator(const void* object, event_cell* cell) {
    for (const creation_scope* scope = creating; scope != nullptr; scope = scope->outer()) {
        if (scope->object() == object) {
            throw ozm::exceptions::fatal(
                "lifetime_object is used by its own creation function: the creation would wait "
                "for itself.");
        }
    }
    if (cell != nullptr) {
        WaitForSingleObject(cell->event, INFINITE);
    }
}

void signal_created(event_cell* cell) noexcept {
    if (cell != nullptr) {
        SetEvent(cell->event);
    }
}

}  // namespace ozm::lifetime::impl
