/*
 * Holds callbacks in one list sorted by falling priority, plus a map that points at the first
 * entry of each priority. add() inserts an entry and returns a cookie naming it; take_next() moves
 * the front entry to the done list under the lock and hands out a copy, which the caller runs once
 * the lock is free. The two remove() versions share this state but differ in outcome: one erases
 * quietly, the other raises on an unknown id and can run entries up to the withdrawn one. Both
 * lists and the map are touched only under the lock.
 */
#include "lifetime/callback_store.h"

#include "common/exceptions.h"

#include <algorithm>
#include <iterator>

namespace ozm::storage::detail {

template <class Priority>
callback_cookie basic_callback_store<Priority>::add(std::function<void()> callback,
                                                    std::uint64_t data, Priority priority) {
    // fetch_add returns the old value, so the first id is 1 and 0 stays free to mean an empty
    // cookie.
    const std::int32_t id = last_id.fetch_add(1) + 1;
    {
        threading::critical_section_lock hold(lock);
        // Before the first entry whose priority is not greater: after every entry of greater
        // priority, before every entry of equal or smaller priority.
        const auto next = first_of_priority.lower_bound(priority);
        // With pending priorities 10, 5, 5, an add of 7 or of 5 lands right behind the 10; an add
        // of 3 finds no key and goes to the end.
        const position before = next == first_of_priority.end() ? pending.end() : next->second;
        const position added =
            pending.insert(before, entry{std::move(callback), data, id, priority});
        try {
            // The new entry is now the first of its priority, so it replaces the position indexed
            // before. If the map cannot allocate, the entry is taken out again, or it would stay
            // pending without an index.
            first_of_priority.insert_or_assign(priority, added);
        } catch (...) {
            pending.erase(added);
            throw;
        }
    }
    return callback_cookie(id, this->weak_from_this());
}

template <class Priority>
void basic_callback_store<Priority>::unindex(position it) {
    const auto indexed = first_of_priority.find(it->priority);
    // Only the first entry of a priority is indexed, so taking out a later one leaves the map as
    // it is.
    if (indexed == first_of_priority.end() || indexed->second != it) {
        return;
    }
    const position next = std::next(it);
    // Equal priorities lie side by side: the next entry either inherits the index or shows that
    // this priority is used up.
    if (next != pending.end() && next->priority == it->priority) {
        indexed->second = next;
    } else {
        first_of_priority.erase(indexed);
    }
}

template <class Priority>
bool basic_callback_store<Priority>::take_next(std::function<void()>& callback,
                                               std::uint64_t& data) {
    threading::critical_section_lock hold(lock);
    if (pending.empty()) {
        return false;
    }
    // Copied before anything is moved, so a copy that throws leaves the entry pending and indexed.
    callback = pending.front().callback;
    data = pending.front().data;
    // Must come before the splice, because unindex() looks at the entry's neighbour in `pending`.
    unindex(pending.begin());
    done.splice(done.end(), pending, pending.begin());
    return true;
}

template <class Priority>
std::size_t basic_callback_store<Priority>::pending_count() {
    threading::critical_section_lock hold(lock);
    return pending.size();
}

template <class Priority>
std::size_t basic_callback_store<Priority>::done_count() {
    threading::critical_section_lock hold(lock);
    return done.size();
}

template class basic_callback_store<std::uint32_t>;
template class basic_callback_store<std::int32_t>;

}  // namespace ozm::storage::detail

namespace ozm::storage {

void callback_store::remove(callback_cookie& cookie) {
    const std::int32_t id = cookie.id();
    if (id == 0) {
        return;
    }
    {
        threading::critical_section_lock hold(lock);
        bool erased = false;
        for (auto it = pending.begin(); it != pending.end();) {
            if (it->id == id) {
                unindex(it);
                it = pending.erase(it);
                erased = true;
            } else {
                ++it;
            }
        }
        if (!erased) {
            done.remove_if([id](const entry& e) { return e.id == id; });
        }
    }
    // Emptied even when the id was unknown; callback_cookie::reset() then sees id 0 and does not
    // call again.
    cookie.clear();
}

}  // namespace ozm::storage

namespace ozm::mi {

void ModuleDestructions::remove(storage::callback_cookie& cookie) {
    const std::int32_t id = cookie.id();
    if (id == 0) {
        return;
    }
    const auto has_id = [id](const entry& e) { return e.id == id; };
    bool run_up_to_it = false;
    {
        threading::critical_section_lock hold(lock);
        auto found = std::find_if(pending.begin(), pending.end(), has_id);
        if (found != pending.end()) {
            if (!run_on_remove.load()) {
                // It will never run and no cookie names it any more: nothing is kept of it.
                unindex(found);
                pending.erase(found);
                cookie.clear();
                return;
            }
            run_up_to_it = true;
        } else {
            auto finished = std::find_if(done.begin(), done.end(), has_id);
            if (finished == done.end()) {
                throw ozm::exceptions::error("Callback not found");
            }
            // The second call made by callback_cookie::reset() ends here after a run-on-remove,
            // erasing the entry that has just run.
            done.erase(finished);
            cookie.clear();
            return;
        }
    }
    // With A, B, C pending, withdrawing B runs A and then B, and leaves C pending.
    if (run_up_to_it) {
        // Runs the entries in list order until the withdrawn one has run; the cookie keeps its
        // id, its entry stays done until the cookie is released.
        for (;;) {
            std::function<void()> callback;
            std::int32_t taken = 0;
            {
                threading::critical_section_lock hold(lock);
                if (pending.empty()) {
                    return;
                }
                callback = pending.front().callback;
                taken = pending.front().id;
                unindex(pending.begin());
                done.splice(done.end(), pending, pending.begin());
            }
            if (callback) {
                callback();
            }
            if (taken == id) {
                return;
            }
        }
    }
}

void ModuleDestructions::run_all() {
    std::function<void()> callback;
    std::uint64_t data = 0;
    // Each pass takes whatever is at the front now, so entries added by a running callback are run
    // by this loop too.
    while (take_next(callback, data)) {
        if (callback) {
            callback();
        }
    }
}

}  // namespace ozm::mi
