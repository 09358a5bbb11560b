/*
 * Registers modules by address and keeps a store of destruction callbacks that run once the
 * registry is told to, at the latest in its destructor. One lock guards the address set and the
 * store pointer. Methods that use the store copy its pointer under the lock and call it after
 * letting go. A completed run drops the store, after which adding a callback raises an error and
 * removing one does nothing.
 */
#include "lifetime/module_lifetime.h"

#include "common/exceptions.h"

namespace ozm::mi {

namespace {

std::uint64_t address_of(const IModule* module) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(module));
}

}  // namespace

ModuleLifetime::ModuleLifetime() : destructions(std::make_shared<ModuleDestructions>()) {}

ModuleLifetime::~ModuleLifetime() {
    try {
        RunDestructions();
    } catch (...) {
        // Nothing may escape the registry's destruction; the callbacks not yet run are dropped.
    }
    // Dropped here as well, because a run that raised leaves the pointer set.
    destructions.reset();
    try {
        own_cookie.reset();
    } catch (...) {
    }
}

storage::callback_cookie ModuleLifetime::AddDestruction(std::function<void()> callback,
                                                        std::uint64_t data, std::int32_t priority) {
    std::shared_ptr<ModuleDestructions> store;
    {
        threading::critical_section_lock hold(lock);
        // The copy keeps the store alive if another thread drops the member meanwhile.
        store = destructions;
    }
    if (!store) {
        throw ozm::exceptions::error("Module destructions have already run");
    }
    return store->add(std::move(callback), data, priority);
}

void ModuleLifetime::RemoveDestruction(storage::callback_cookie& cookie) {
    std::shared_ptr<ModuleDestructions> store;
    {
        threading::critical_section_lock hold(lock);
        store = destructions;
    }
    if (store) {
        store->remove(cookie);
    }
}

void ModuleLifetime::RegisterModule(const IModule* module) {
    threading::critical_section_lock hold(lock);
    // `second` is false when the address is already in the set, which turns a repeated
    // registration into a fatal error.
    if (!registered.insert(address_of(module)).second) {
        throw ozm::exceptions::fatal("Module is being registered for the second time");
    }
}

bool ModuleLifetime::IsModuleRegistered(const IModule* module) {
    threading::critical_section_lock hold(lock);
    return registered.count(address_of(module)) != 0;
}

std::shared_ptr<IModule> ModuleLifetime::AcquireModule(
    const std::function<std::shared_ptr<IModule>()>& factory) {
    // Calls the factory on every request, without the lock, and caches nothing; a factory
    // exception passes to the caller.
    return factory();
}

bool ModuleLifetime::IsModuleUsedByOthers(const IModule* module) {
    (void)module;
    return false;
}

void ModuleLifetime::RunDestructions() {
    std::shared_ptr<ModuleDestructions> store;
    {
        threading::critical_section_lock hold(lock);
        store = destructions;
    }
    if (!store) {
        return;
    }
    // Runs without the lock, so other threads can use the registry while callbacks execute.
    store->run_all();
    threading::critical_section_lock hold(lock);
    // Another run may have dropped the store in the meantime, so only the one just run is
    // released.
    if (destructions == store) {
        destructions.reset();
    }
}

void ModuleLifetime::EnableRunOnRemove() {
    std::shared_ptr<ModuleDestructions> store;
    {
        threading::critical_section_lock hold(lock);
        store = destructions;
    }
    if (store) {
        store->enable_run_on_remove();
    }
}

}  // namespace ozm::mi
