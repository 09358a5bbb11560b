// The module registry: IModuleLifetime and its implementation for libraries linked into the
// executable (ModuleLifetimeLib). The process's one registry is reached through
// ozm::log::detail::GetModuleLifetimeObject() (module_lifetime_singleton.h).
//
//   auto registry = ozm::log::detail::GetModuleLifetimeObject();
//   registry->RegisterModule(module.get());            // fatal when registered twice
//   auto cookie = registry->AddDestruction([] { ... }, 0, 5);
//
// Destruction callbacks (AddDestruction) run, highest priority first, when RunDestructions() is
// called or the registry is destroyed.
#pragma once

#include "lifetime/callback_store.h"
#include "lifetime/critical_section.h"
#include "lifetime/interface_object_reference.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>

namespace ozm::mi {

class IModuleLifetime {
  public:
    virtual ~IModuleLifetime() = default;
    // Registers a destruction callback; raises ozm::exceptions::error once the destructions have
    // run (a callback registered then would never run).
    virtual storage::callback_cookie AddDestruction(std::function<void()> callback,
                                                    std::uint64_t data, std::int32_t priority) = 0;
    virtual void RemoveDestruction(storage::callback_cookie& cookie) = 0;
    // Records a module by the address of its IModule part; fatal "Module is being registered for
    // the second time" when it is already recorded.
    virtual void RegisterModule(const IModule* module) = 0;
    virtual bool IsModuleRegistered(const IModule* module) = 0;
    // Calls `factory` and returns its result unchanged.
    virtual std::shared_ptr<IModule> AcquireModule(
        const std::function<std::shared_ptr<IModule>()>& factory) = 0;
    virtual bool IsModuleUsedByOthers(const IModule* module) = 0;
    // Runs every pending destruction callback and drops the callback store.
    virtual void RunDestructions() = 0;
    virtual void EnableRunOnRemove() = 0;
};

class ModuleLifetime : public IModuleLifetime {
  public:
    ModuleLifetime();
    ~ModuleLifetime() override;

    storage::callback_cookie AddDestruction(std::function<void()> callback, std::uint64_t data,
                                            std::int32_t priority) override;
    void RemoveDestruction(storage::callback_cookie& cookie) override;
    void RegisterModule(const IModule* module) override;
    bool IsModuleRegistered(const IModule* module) override;
    std::shared_ptr<IModule> AcquireModule(
        const std::function<std::shared_ptr<IModule>()>& factory) override;
    bool IsModuleUsedByOthers(const IModule* module) override;
    void RunDestructions() override;
    void EnableRunOnRemove() override;
    virtual void AttachCallback(std::function<void()> callback) = 0;

  private:
    std::shared_ptr<ModuleDestructions> destructions;
    std::set<std::uint64_t> registered;
    threading::critical_section lock;  // guards `registered` and `destructions`
    storage::callback_cookie own_cookie;
};

// The registry of libraries linked into the executable; it has nothing to attach to.
class ModuleLifetimeLib final : public ModuleLifetime {
  public:
    void AttachCallback(std::function<void()> callback) override { (void)callback; }
};

}  // namespace ozm::mi
