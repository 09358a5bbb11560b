// The logging library as a module of the lifetime framework: one LogModule per process, reached
// through ILogModule. It owns the process's default logger and makes further loggers, plain and
// private, on request. It is created by the first AcquireLogModule and destroyed at exit (at-exit
// priority 201008), which releases the default logger and so closes its file.
//
//   ozm::log::detail::LogModuleInterface module;          // no state of its own
//   if (ILogModule* log = module.Get()) {
//       std::shared_ptr<ILogger> logger = log->GetLogger();
//   }
//
// Most code uses the front end (front_end.h) instead.
#pragma once

#include "lifetime/module.h"
#include "lifetime/module_interface.h"
#include "lifetime/module_lifetime_singleton.h"
#include "log/ilogger.h"

#include <memory>

namespace ozm::log::detail {

class ILogModule : public virtual mi::IModule {
  public:
    // A new plain logger with the default settings.
    virtual std::shared_ptr<ILogger> CreateLogger() = 0;
    // The module's default logger; the same logger on every call.
    virtual std::shared_ptr<ILogger> GetLogger() = 0;
    // A new private logger (private_logger.h).
    virtual std::shared_ptr<ILogger> CreatePrivateLogger() = 0;
};

class LogModule : public mi::Module<ILogModule> {
  public:
    LogModule();
    std::shared_ptr<ILogger> CreateLogger() override;
    std::shared_ptr<ILogger> GetLogger() override;
    std::shared_ptr<ILogger> CreatePrivateLogger() override;

  private:
    std::shared_ptr<ILogger> default_logger_;
};

// The process's log module, created on the first call; a failure to create it is raised to the
// caller (and, through the module interface, again on every later use).
std::shared_ptr<ILogModule> AcquireLogModule();

using LogModuleInterface =
    mi::ModuleInterface<ILogModule, &AcquireLogModule, &GetModuleLifetimeObject,
                        mi::EmptyLibraryDescriptor>;

}  // namespace ozm::log::detail
