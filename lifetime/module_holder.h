// The module holder: the one long-lived strong reference to a library's module, in a lifetime
// object destroyed at priority 201008 (which the connector ties to the end of the main function).
// Creating it constructs the module and registers it with the registry; destroying it checks that
// nobody else still holds the module.
//
//   using log_module_holder = ozm::mi::module_holder_object<LogModule>;
//   log_module_holder holder;   // static or global
//   std::shared_ptr<ILogModule> AcquireLogModule() { return holder.get().module; }
//
// The module is made by `Make` (default: std::make_shared<M>()), the registry found by
// `GetLifetime` (default: ozm::log::detail::GetModuleLifetimeObject).
#pragma once

#include "common/exceptions.h"
#include "lifetime/callback_cookie.h"
#include "lifetime/lifetime_object.h"
#include "lifetime/module_lifetime_singleton.h"

#include <memory>

namespace ozm::mi {

inline constexpr std::uint32_t module_holder_priority = 201008;

template <class M>
struct module_holder {
    std::shared_ptr<M> module;
    storage::callback_cookie cookie;
};

namespace detail {

// Keeps a holder whose module could not be destroyed reachable for the rest of the process.
void keep_forever(std::shared_ptr<void> kept) noexcept;

template <class M>
std::shared_ptr<M> make_module() {
    return std::make_shared<M>();
}

template <class M, std::shared_ptr<M> (*Make)(), std::shared_ptr<IModuleLifetime> (*GetLifetime)()>
std::unique_ptr<module_holder<M>> create_module_holder() {
    std::shared_ptr<IModuleLifetime> registry = GetLifetime();
    auto holder = std::make_unique<module_holder<M>>();
    holder->module = Make();
    registry->RegisterModule(static_cast<const IModule*>(holder->module.get()));
    return holder;
}

template <class M>
void destroy_module_holder(module_holder<M>* holder) {
    if (!holder->module || holder->module.use_count() != 1) {
        keep_forever(std::shared_ptr<module_holder<M>>(holder));
        throw ozm::exceptions::fatal("Module being destroyed is still held somewhere else");
    }
    std::unique_ptr<module_holder<M>> owned(holder);
    owned->cookie.reset();
    owned->module.reset();
}

}  // namespace detail

template <class M, std::shared_ptr<M> (*Make)() = &detail::make_module<M>,
          std::shared_ptr<IModuleLifetime> (*GetLifetime)() =
              &ozm::log::detail::GetModuleLifetimeObject>
using module_holder_object =
    lifetime::lifetime_object<module_holder<M>, module_holder_priority,
                              &detail::create_module_holder<M, Make, GetLifetime>,
                              &detail::destroy_module_holder<M>>;

}  // namespace ozm::mi
