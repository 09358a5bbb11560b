// The executable's entry on Linux: the C run time hands over UTF-8 arguments, which become the
// wide argument vector that the wide entry function receives on Windows. The run itself, then the
// main-module exit list (which destroys the log module and closes the log file), happen before
// the C run time's exit processing.
#include "lifetime/main_at_exit.h"
#include "tool/tool_main.h"

#include "common/text.h"

#include <exception>
#include <string>
#include <vector>

int main(int argc, char* argv[]) {
    std::vector<std::wstring> arguments;
    try {
        arguments.reserve(static_cast<std::size_t>(argc));
        for (int i = 0; i < argc; ++i) {
            arguments.push_back(ozm::to_wide(argv[i]));
        }
    } catch (const std::exception&) {
        return 1;
    }
    std::vector<wchar_t*> wide_argv;
    wide_argv.reserve(arguments.size() + 1);
    for (std::wstring& argument : arguments) {
        wide_argv.push_back(argument.data());
    }
    wide_argv.push_back(nullptr);
    return ozm::main::run_wide_entry(argc, wide_argv.data(), &ozm::tool::tool_main);
}
