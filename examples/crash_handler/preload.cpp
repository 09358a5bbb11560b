// Installs the crash handler in a program that was not built with it:
//
//   export OZM_CRASH_TOOL=/opt/ozm/bin/vivezeduded OZM_CRASH_DUMP=/var/crash/app.dmp
//   LD_PRELOAD=libozm_crash_handler_preload.so ./app
//
// OZM_CRASH_COMMENT and OZM_CRASH_MIN_INTERVAL are passed on to the tool when they are set.
// Without OZM_CRASH_TOOL or OZM_CRASH_DUMP nothing is installed.
#include "crash_handler.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

__attribute__((constructor)) void install_from_environment() {
    ozm::examples::crash_handler_settings settings;
    settings.tool_path = std::getenv("OZM_CRASH_TOOL");
    settings.dump_file = std::getenv("OZM_CRASH_DUMP");
    settings.comment = std::getenv("OZM_CRASH_COMMENT");
    if (const char* interval = std::getenv("OZM_CRASH_MIN_INTERVAL"); interval != nullptr) {
        settings.min_interval = std::atoi(interval);
    }
    if (settings.tool_path == nullptr || settings.dump_file == nullptr) {
        return;
    }
    if (!ozm::examples::install_crash_handler(settings)) {
        std::fprintf(stderr, "crash handler: not installed: %s\n", std::strerror(errno));
    }
}

}  // namespace
