// The version image of a module on Windows: the loaded module itself, as long as its header says.
#include "branding/module_resource.h"

#include "common/exceptions.h"

#include <cstring>

namespace ozm::branding::detail {

std::span<const std::uint8_t> ModuleVersionImage(HMODULE module) {
    const auto* base = reinterpret_cast<const std::uint8_t*>(module);
    // The loader maps the headers; SizeOfImage (at the same place in PE32 and PE32+) covers the
    // rest, and the walk checks every read against it.
    std::uint32_t nt = 0;
    std::memcpy(&nt, base + 0x3C, sizeof nt);
    std::uint32_t size = 0;
    std::memcpy(&size, base + nt + 24 + 56, sizeof size);
    if (size < 64) {
        throw exceptions::error("There is no resource section in module");
    }
    return {base, size};
}

}  // namespace ozm::branding::detail
