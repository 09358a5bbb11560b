// A shared object that carries the branding library itself, with a version resource naming
// neither brand: detection inside it reaches the test of its own module path.
#include "branding/brand_detection.h"

#include "common/exceptions.h"

#include <cstdio>

// Detects for the main product line; on failure writes the error's message and returns false.
extern "C" __attribute__((visibility("default"))) bool plugin_detect(BrandInfo* out, char* error,
                                                                     std::size_t room) {
    try {
        *out = ozm::branding::GetBrandInfo(corekit);
        return true;
    } catch (const ozm::exceptions::error& e) {
        std::snprintf(error, room, "%s", e.what());
        return false;
    }
}
