// Callback stores: ordered lists of callbacks that run when something ends, with cookies
// (callback_cookie.h) to withdraw a registration.
//
// - ozm::storage::callback_store (and on_exit_callback_store): the executable's store of connector
//   callbacks. Priorities are unsigned: 0xFFFFFFFF runs first. Withdrawing an unknown id does
//   nothing.
// - ozm::mi::ModuleDestructions: the module registry's destruction callbacks. Priorities are
//   signed: -1 runs after 0. Withdrawing an unknown id raises "Callback not found"; with
//   run-on-remove on, withdrawing runs every callback up to and including the withdrawn one.
//
//   auto store = std::make_shared<ozm::mi::ModuleDestructions>();
//   ozm::storage::callback_cookie cookie = store->add([] { close_it(); }, 0, 10);
//   store->run_all();            // runs pending callbacks, highest priority first
//
// Pending entries are kept in descending priority, among equal priorities the newest first; a run
// moves an entry to the done list before calling it, and never holds the store's lock while a
// callback runs, so callbacks may add or withdraw registrations of the same store. Stores are
// always owned by shared pointers (cookies refer to them weakly).
#pragma once

#include "lifetime/callback_cookie.h"
#include "lifetime/critical_section.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>

namespace ozm::storage::detail {

template <class Priority>
struct callback_entry {
    std::function<void()> callback;
    std::uint64_t data;
    std::int32_t id;
    Priority priority;
};

template <class Priority>
class basic_callback_store : public cookie_issuer {
  public:
    using entry = callback_entry<Priority>;

    // Registers `callback` (its `data` kept and not interpreted) and returns its cookie; ids
    // start at 1. Raises std::bad_alloc when out of memory.
    callback_cookie add(std::function<void()> callback, std::uint64_t data, Priority priority);

    // Moves the first pending entry to the end of the done list and copies its callback and
    // data out; false when nothing is pending.
    bool take_next(std::function<void()>& callback, std::uint64_t& data);

    std::size_t pending_count();
    std::size_t done_count();

  protected:
    using position = typename std::list<entry>::iterator;

    basic_callback_store() = default;
    ~basic_callback_store() = default;

    // Takes a pending entry out of the priority index; call under `lock` before it leaves
    // `pending` (moved to `done` or erased).
    void unindex(position it);

    threading::critical_section lock;
    std::atomic<std::int32_t> last_id{0};
    std::list<entry> pending;
    std::list<entry> done;
    // For every priority in `pending`, its first (newest) entry: where an add of that priority
    // goes, found without walking the list.
    std::map<Priority, position, std::greater<Priority>> first_of_priority;
};

extern template class basic_callback_store<std::uint32_t>;
extern template class basic_callback_store<std::int32_t>;

}  // namespace ozm::storage::detail

namespace ozm::storage {

class callback_store : public detail::basic_callback_store<std::uint32_t> {
  public:
    // Erases the entry of the cookie's id from the pending list, or else from the done list, and
    // empties the cookie. Unknown ids are ignored.
    void remove(callback_cookie& cookie) override;
    virtual ~callback_store() = default;
};

namespace detail {

// The executable's store of the registrations made through onexit_register_connector_tarvo_2.
class on_exit_callback_store : public callback_store {};

}  // namespace detail

}  // namespace ozm::storage

namespace ozm::mi {

class ModuleDestructions : public storage::detail::basic_callback_store<std::int32_t> {
  public:
    // Withdraws a registration: a pending one is never run (or, with run-on-remove, is run after
    // every entry before it); a done one is erased. Raises ozm::exceptions::error "Callback not
    // found" when the id is in neither list. An empty cookie is ignored.
    void remove(storage::callback_cookie& cookie) override;
    virtual ~ModuleDestructions() = default;

    // Runs every pending callback in order. An exception from a callback leaves the function;
    // the entries not yet run stay pending.
    void run_all();

    void enable_run_on_remove() noexcept { run_on_remove.store(true); }

  private:
    std::atomic<bool> run_on_remove{false};
};

}  // namespace ozm::mi
