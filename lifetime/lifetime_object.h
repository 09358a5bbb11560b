// ozm::lifetime::lifetime_object: a slot in static storage that creates its value on first use,
// exactly once even when several threads arrive at the same time, remembers a failed creation,
// and destroys the value at exit as an at-exit action of a chosen priority (at_exit.h).
//
//   struct folder_names { std::wstring product; };
//   ozm::lifetime::lifetime_object<folder_names, 10> names;   // static or global only
//   const std::wstring& product = names.get().product;         // created here the first time
//
// It has no constructor: every field relies on the zero filling of static storage, so it works
// before any static initialiser has run. The creation function returns the new value (the
// default makes a value-initialised T); the destruction function destroys it (the default deletes
// it) and may raise, which the at-exit run reports and survives.
//
// get() raises what creation raised (to the creator and, again, to every later caller),
// ozm::lifetime::object_creation_error when the failure carried no exception,
// ozm::lifetime::object_already_destroyed after the destruction action ran, and
// ozm::exceptions::fatal when the object is not in zero-filled static storage or when the
// creation function comes back into get() of the object it is creating.
#pragma once

#include "common/exceptions.h"
#include "lifetime/at_exit.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <type_traits>

namespace ozm::lifetime {

namespace impl {

// One event handle on the heap; the event is manual-reset and starts non-signalled.
struct event_cell;

// The address that `object` holds after a failed creation; never the address of a value.
void* failure_marker() noexcept;

[[noreturn]] void raise_not_static();
[[noreturn]] void raise_destroyed();
// Raises the exception in `error_cell`, or object_creation_error without one.
[[noreturn]] void raise_creation_failure(std::exception_ptr* error_cell);

// Elects the creator: true for the one caller that installed `event_cell`.
bool elect_creator(event_cell*& cell);
// Waits, without time-out, until the creator signals the event (checks for a creator waiting for
// itself first).
void wait_for_creator(const void* object, event_cell* cell);
void signal_created(event_cell* cell) noexcept;

// Marks the calling thread as creating `object` for its lifetime.
class creation_scope {
  public:
    explicit creation_scope(const void* object) noexcept;
    ~creation_scope();
    creation_scope(const creation_scope&) = delete;
    creation_scope& operator=(const creation_scope&) = delete;
    const void* object() const noexcept { return object_; }
    const creation_scope* outer() const noexcept { return outer_; }

  private:
    const void* object_;
    const creation_scope* outer_;
};

template <class T>
std::unique_ptr<T> default_create() {
    return std::make_unique<T>();
}

template <class T>
void default_destroy(T* value) {
    std::default_delete<T>{}(value);
}

}  // namespace impl

template <class T, std::uint32_t Priority,
          std::unique_ptr<T> (*Create)() = &impl::default_create<T>,
          void (*Destroy)(T*) = &impl::default_destroy<T>>
class lifetime_object {
  public:
    T& get() {
        if (guard != 0) {
            impl::raise_not_static();
        }
        if (std::atomic_ref<lifetime_object*>(ready).load(std::memory_order_acquire) == nullptr) {
            impl::event_cell*& cell = event_cell;
            if (impl::elect_creator(cell)) {
                create();
            } else {
                impl::wait_for_creator(
                    this, std::atomic_ref<impl::event_cell*>(cell).load(std::memory_order_acquire));
            }
        }
        T* value = std::atomic_ref<T*>(object).load(std::memory_order_acquire);
        if (value == nullptr) {
            impl::raise_destroyed();
        }
        if (value == static_cast<T*>(impl::failure_marker())) {
            impl::raise_creation_failure(
                std::atomic_ref<std::exception_ptr*>(error_cell).load(std::memory_order_acquire));
        }
        return *value;
    }

    // True once creation has finished, successfully or not; creates nothing.
    bool is_ready() const noexcept {
        return std::atomic_ref<lifetime_object* const>(ready).load(std::memory_order_acquire) !=
               nullptr;
    }

    // These fields are public only so that the type stays an aggregate that static storage
    // zero-fills; use get() and is_ready().
    T* object;
    impl::event_cell* event_cell;
    std::exception_ptr* error_cell;
    std::uint32_t guard;
    lifetime_object* ready;

  private:
    void create() {
        std::unique_ptr<T> value;
        try {
            impl::creation_scope creating(this);
            value = Create();
            if (guard != 0) {
                impl::raise_not_static();
            }
            register_at_exit_action(Priority, [this] { destroy(); });
        } catch (...) {
            value.reset();
            std::atomic_ref<std::exception_ptr*>(error_cell)
                .store(new std::exception_ptr(std::current_exception()), std::memory_order_release);
            std::atomic_ref<T*>(object).exchange(static_cast<T*>(impl::failure_marker()),
                                                 std::memory_order_acq_rel);
            impl::signal_created(
                std::atomic_ref<impl::event_cell*>(event_cell).load(std::memory_order_acquire));
            std::atomic_ref<lifetime_object*>(ready).store(this, std::memory_order_release);
            throw;
        }
        std::atomic_ref<T*>(object).exchange(value.release(), std::memory_order_acq_rel);
        impl::signal_created(
            std::atomic_ref<impl::event_cell*>(event_cell).load(std::memory_order_acquire));
        std::atomic_ref<lifetime_object*>(ready).store(this, std::memory_order_release);
    }

    void destroy() {
        T* value = std::atomic_ref<T*>(object).exchange(nullptr, std::memory_order_acq_rel);
        if (value == static_cast<T*>(impl::failure_marker())) {
            std::atomic_ref<T*>(object).store(value, std::memory_order_release);
            return;
        }
        if (value != nullptr) {
            Destroy(value);
        }
    }
};

}  // namespace ozm::lifetime
