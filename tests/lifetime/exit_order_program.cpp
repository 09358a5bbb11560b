// A whole process's exit: lifetime objects of the priorities in use (a module holder at 201008,
// a module interface's holder at 100001, two objects at 10), the registry singleton, and a plain
// exit handler, each printing when it goes. "return" ends by returning from the main function
// through the wide entry, "exit" by calling exit() inside it.
#include "lifetime/lifetime_object.h"
#include "lifetime/main_at_exit.h"
#include "lifetime/module_holder.h"
#include "lifetime/module_interface.h"
#include "lifetime/module_lifetime_singleton.h"
#include "test_modules.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

class ILogLikeModule : public virtual ozm::mi::IModule {};
class LogLikeModule : public ozm::mi::Module<ILogLikeModule> {
  public:
    ~LogLikeModule() override { say("module 201008"); }
};

ozm::mi::module_holder_object<LogLikeModule> module_holder;
std::shared_ptr<ILogLikeModule> acquire_module() {
    return module_holder.get().module;
}
using module_interface = ozm::mi::ModuleInterface<ILogLikeModule, acquire_module,
                                                  ozm::log::detail::GetModuleLifetimeObject,
                                                  ozm::mi::EmptyLibraryDescriptor>;

struct printer {
    explicit printer(const char* text) : line(text) {}
    printer(const printer&) = delete;
    printer& operator=(const printer&) = delete;
    ~printer() { say(line); }
    const char* line;
};
std::unique_ptr<printer> make_100001() {
    return std::make_unique<printer>("object 100001");
}
std::unique_ptr<printer> make_10_first() {
    return std::make_unique<printer>("object 10 first");
}
std::unique_ptr<printer> make_10_second() {
    return std::make_unique<printer>("object 10 second");
}
ozm::lifetime::lifetime_object<printer, 100001, &make_100001> object_100001;
ozm::lifetime::lifetime_object<printer, 10, &make_10_first> object_10_first;
ozm::lifetime::lifetime_object<printer, 10, &make_10_second> object_10_second;

bool end_by_exit = false;

int tool_main(int, wchar_t**) {
    module_interface log_like;
    if (log_like.Get() == nullptr) {
        return 2;
    }
    object_100001.get();
    object_10_first.get();
    object_10_second.get();
    // The cookie must outlive the registry (releasing it would withdraw the callback).
    static auto* const kept = new ozm::storage::callback_cookie(
        ozm::log::detail::GetModuleLifetimeObject()->AddDestruction(
            [] { say("registry destructions"); }, 0, 0));
    (void)kept;
    ozm::main::register_at_exit_action([] { say("main-module list"); });
    say("tool_main ends");
    if (end_by_exit) {
        std::exit(0);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    end_by_exit = argc > 1 && std::strcmp(argv[1], "exit") == 0;
    // Registered before any lifetime object exists, so it runs after their exit processing.
    std::atexit([] {
        say("exit handler");
        // After the final run: never run.
        ozm::lifetime::register_at_exit_action(0, [] { say("action registered too late"); });
    });
    const int result = ozm::main::run_wide_entry(0, nullptr, tool_main);
    say("main returns");
    return result;
}
