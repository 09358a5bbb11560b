#include "log/front_end.h"

#include "log/log_module.h"

namespace ozm::log {
namespace {

// The module, or null once it is gone (after the end of the main function). Raises what the
// module's creation raised.
detail::ILogModule* log_module() {
    detail::LogModuleInterface module;
    return module.Get();
}

}  // namespace

std::shared_ptr<ILogger> default_logger() noexcept {
    try {
        detail::ILogModule* module = log_module();
        return module != nullptr ? module->GetLogger() : nullptr;
    } catch (...) {
        return nullptr;
    }
}

void open_log_file(const wchar_t* path) {
    detail::ILogModule* module = log_module();
    if (module == nullptr) {
        return;
    }
    if (std::shared_ptr<ILogger> logger = module->GetLogger()) {
        logger->OpenFile(path, front_end_max_file_size, level::info);
    }
}

void add_log_stream(std::FILE* stream) {
    detail::ILogModule* module = log_module();
    if (module == nullptr) {
        return;
    }
    if (std::shared_ptr<ILogger> logger = module->GetLogger()) {
        logger->SetStream(stream, level::info);
    }
}

LogStream make_log_stream(LogLevel level, const Facility& facility) {
    return LogStream(default_logger(), level, facility);
}

}  // namespace ozm::log
