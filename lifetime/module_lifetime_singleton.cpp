/*
 * Makes the registry on first request and hands out shared copies of it until teardown. The
 * atomics hold pointers to heap-allocated shared_ptr cells, so one pointer exchange publishes or
 * withdraws a cell. A request first tries the instance cell, then the destroyed marker, and only
 * then takes the lazily made lock to create the registry.
 */
#include "lifetime/module_lifetime_singleton.h"

#include "common/exceptions.h"
#include "lifetime/critical_section.h"

#include <atomic>
#include <cstdlib>

namespace ozm::mi {

namespace {

constexpr std::uint32_t kDestroyedMarker = 0xA552F188u;

using lock_cell = std::shared_ptr<threading::critical_section>;
using instance_cell = std::shared_ptr<ModuleLifetimeLib>;

std::atomic<std::uint32_t> destroyed_marker{0};
std::atomic<lock_cell*> lock_holder{nullptr};
std::atomic<instance_cell*> instance_holder{nullptr};

std::shared_ptr<threading::critical_section> creation_lock() {
    if (lock_cell* cell = lock_holder.load(std::memory_order_acquire)) {
        return *cell;
    }
    auto made = std::make_unique<lock_cell>(std::make_shared<threading::critical_section>());
    lock_cell* expected = nullptr;
    // When two threads race here, the loser's `expected` receives the winner's cell and its own is
    // freed by `made`, so both use one lock.
    if (lock_holder.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel,
                                            std::memory_order_acquire)) {
        return *made.release();
    }
    return *expected;
}

// Registered during static initialisation, before any at-exit action of the lifetime objects.
const bool teardown_registered = std::atexit([] { teardown_module_lifetime_singleton(); }) == 0;

}  // namespace

void teardown_module_lifetime_singleton() noexcept {
    (void)teardown_registered;
    // The marker is set before the cells are emptied, so a later request that finds no instance
    // raises fatal instead of building a second registry.
    destroyed_marker.exchange(kDestroyedMarker);
    delete lock_holder.exchange(nullptr);
    delete instance_holder.exchange(nullptr);
}

}  // namespace ozm::mi

namespace ozm::log::detail {

std::shared_ptr<ozm::mi::IModuleLifetime> GetModuleLifetimeObject() {
    using namespace ozm::mi;
    if (instance_cell* cell = instance_holder.load(std::memory_order_acquire)) {
        return *cell;
    }
    if (destroyed_marker.load() == kDestroyedMarker) {
        throw ozm::exceptions::fatal(static_cast<int>(0xC0000005u), L"Singleton already destroyed");
    }
    const std::shared_ptr<threading::critical_section> lock = creation_lock();
    threading::critical_section_lock hold(*lock);
    // Looked up again under the lock, since another thread may have created the registry while
    // this one waited.
    instance_cell* cell = instance_holder.load(std::memory_order_acquire);
    if (cell == nullptr) {
        auto made = std::make_unique<instance_cell>(std::make_shared<ModuleLifetimeLib>());
        instance_holder.exchange(made.get(), std::memory_order_acq_rel);
        cell = made.release();
    }
    return *cell;
}

}  // namespace ozm::log::detail
