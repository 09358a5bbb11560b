#include "log/log_module.h"

#include "lifetime/module_holder.h"
#include "log/logger.h"
#include "log/private_logger.h"

namespace ozm::log::detail {
namespace {

// Zero-filled static storage, as lifetime objects require; created by the first acquisition.
mi::module_holder_object<LogModule> log_module_holder;

}  // namespace

LogModule::LogModule() : default_logger_(std::make_shared<Logger>()) {}

std::shared_ptr<ILogger> LogModule::CreateLogger() {
    return std::make_shared<Logger>();
}

std::shared_ptr<ILogger> LogModule::GetLogger() {
    return default_logger_;
}

std::shared_ptr<ILogger> LogModule::CreatePrivateLogger() {
    return std::make_shared<PrivateLogger>();
}

std::shared_ptr<ILogModule> AcquireLogModule() {
    return log_module_holder.get().module;
}

}  // namespace ozm::log::detail
