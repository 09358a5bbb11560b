// Prints the process image path and the own module path, one per line (UTF-8), or the error.
#include "paths/module_path.h"

#include "common/exceptions.h"

#include <cstdio>
#include <string>

namespace {
void print(const std::wstring& text) {
    std::string out;
    for (const wchar_t c : text) {
        const auto u = static_cast<std::uint32_t>(c);
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
        } else {
            out += '?';
        }
    }
    std::printf("%s\n", out.c_str());
}
}  // namespace

int main() {
    try {
        print(ozm::paths::GetModulePath(nullptr));
        print(ozm::paths::GetOwnModulePath());
    } catch (const ozm::exceptions::error& e) {
        std::printf("error %d %s\n", e.code(), e.what());
        return 1;
    }
    return 0;
}
