// The process's module registry (a ModuleLifetimeLib), created on first request under a lazily
// made critical section and torn down by a handler that a static initialiser registers with the
// C run time, so that it runs after every at-exit function registered later (the lifetime
// objects' among them).
//
//   std::shared_ptr<ozm::mi::IModuleLifetime> registry =
//   ozm::log::detail::GetModuleLifetimeObject();
#pragma once

#include "lifetime/module_lifetime.h"

#include <memory>

namespace ozm::log::detail {

// The registry, created on the first call. Raises ozm::exceptions::fatal (code 0xC0000005,
// "Singleton already destroyed") after the teardown; it is never made again.
std::shared_ptr<ozm::mi::IModuleLifetime> GetModuleLifetimeObject();

}  // namespace ozm::log::detail

namespace ozm::mi {

// Marks the singleton destroyed and lets go of it (the registry goes when no copy is left,
// running its pending destructions). Called at exit; tests may call it themselves.
void teardown_module_lifetime_singleton() noexcept;

}  // namespace ozm::mi
