// The version image of a module on Linux: the PE-shaped image that the build placed in it.
#include "branding/module_resource.h"

#include "common/exceptions.h"

#include <platform/version_resource.h>

namespace ozm::branding::detail {

std::span<const std::uint8_t> ModuleVersionImage(HMODULE module) {
    const BYTE* image = nullptr;
    SIZE_T size = 0;
    if (!ozm_find_version_image(module, &image, &size)) {
        throw exceptions::error("There is no resource section in module");
    }
    return {image, size};
}

}  // namespace ozm::branding::detail
