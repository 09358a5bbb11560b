// ozm::mi::ModuleInterface: how client code reaches a library's module. It holds no state of its
// own; every instance for one interface shares one interface holder, a lifetime object destroyed
// at priority 100001, which on first use acquires the module through the registry and keeps a
// weak reference to it. The module itself lives in its module holder (module_holder.h).
//
//   using LogModuleInterface = ozm::mi::ModuleInterface<ILogModule, AcquireLogModule,
//                                                       GetModuleLifetimeObject,
//                                                       ozm::mi::EmptyLibraryDescriptor>;
//   LogModuleInterface log_module;
//   if (ILogModule* module = log_module.Get()) { module->GetLogger(); }
//
// Get() returns a plain pointer with no reference held: it is valid while the module holder
// lives (until the end of the main function); afterwards it is null, and once the interface
// holder is gone Get() raises ozm::lifetime::object_already_destroyed.
#pragma once

#include "common/exceptions.h"
#include "lifetime/interface_object_reference.h"
#include "lifetime/lifetime_object.h"
#include "lifetime/module_lifetime.h"

#include <exception>
#include <memory>

namespace ozm::mi {

class IModuleInterface {
  public:
    virtual ~IModuleInterface() = default;
    virtual bool IsAvailable() = 0;
    virtual bool IsLoaded() = 0;
    virtual bool Unload() = 0;
};

// The descriptor of a library linked into the executable: no separate file is loaded.
struct EmptyLibraryDescriptor {
    static constexpr bool loads_library = false;
};

inline constexpr std::uint32_t interface_holder_priority = 100001;

template <class I, auto Acquire, auto GetLifetime, class Descriptor>
class ModuleInterface : public IModuleInterface {
    static_assert(!Descriptor::loads_library,
                  "only libraries linked into the executable are supported");

  public:
    struct interface_holder {
        std::weak_ptr<I> module;
        void* library_handle = nullptr;
        bool library_loaded = false;
        std::exception_ptr error;
    };

    // The module, or null when it is gone or acquisition gave a module of another interface.
    // Raises again the standard exception that acquisition raised.
    I* Get() {
        interface_holder& holder = holder_object.get();
        if (holder.error) {
            std::rethrow_exception(holder.error);
        }
        return holder.module.lock().get();
    }

    bool IsAvailable() override {
        try {
            return Get() != nullptr;
        } catch (const ozm::exceptions::delay_load_failed&) {
            return false;
        }
    }

    // Whether the module is acquired and alive; creates nothing.
    bool IsLoaded() override {
        if (!holder_object.is_ready()) {
            return false;
        }
        return !holder_object.get().module.expired();
    }

    bool Unload() override {
        interface_holder& holder = holder_object.get();
        if (!holder.library_loaded) {
            return false;
        }
        std::shared_ptr<I> module = holder.module.lock();
        if (module && GetLifetime()->IsModuleUsedByOthers(module.get())) {
            throw ozm::exceptions::fatal(
                "Attempt to unload a module which is still used by another");
        }
        return false;
    }

  private:
    static std::unique_ptr<interface_holder> create_holder() {
        auto holder = std::make_unique<interface_holder>();
        try {
            std::shared_ptr<IModuleLifetime> registry = GetLifetime();
            std::shared_ptr<IModule> module =
                registry->AcquireModule([]() -> std::shared_ptr<IModule> { return Acquire(); });
            holder->module = std::dynamic_pointer_cast<I>(module);
        } catch (const std::exception&) {
            holder->error = std::current_exception();
        }
        return holder;
    }

    static inline lifetime::lifetime_object<interface_holder, interface_holder_priority,
                                            &create_holder>
        holder_object;
};

}  // namespace ozm::mi
