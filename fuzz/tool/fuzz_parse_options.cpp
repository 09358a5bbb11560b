// Fuzzes the command-line parser: the input is split at zero bytes into arguments (UTF-8, made
// wide as the entry point does). Every rejection must be the parser's one error type; anything
// else escaping, or a crash, is a finding.
#include "common/exceptions.h"
#include "common/text.h"
#include "tool/parse_options.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // --help prints the usage on every such input.
    std::freopen("/dev/null", "w", stdout);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::wstring> arguments{L"vivezeduded"};
    std::string current;
    for (std::size_t i = 0; i < size && arguments.size() < 64; ++i) {
        if (data[i] == 0) {
            arguments.push_back(ozm::to_wide(current.c_str()));
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    arguments.push_back(ozm::to_wide(current.c_str()));
    std::vector<const wchar_t*> argv;
    for (const std::wstring& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    argv.push_back(nullptr);
    try {
        const ozm::tool::dump_options options =
            ozm::tool::parse_options(static_cast<int>(arguments.size()), argv.data());
        (void)options;
    } catch (const ozm::exceptions::error& e) {
        if (e.code() != 3) {
            __builtin_trap();  // every command-line problem carries code 3
        }
    }
    return 0;
}
