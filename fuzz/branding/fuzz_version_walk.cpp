// Images of any bytes through the version walk: an answer or its clear error, nothing else.
#include "branding/version_walk.h"

#include "common/exceptions.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly the input's size, so that any read past its end is caught.
    const std::vector<std::uint8_t> image(data, data + size);
    try {
        ozm::branding::CompanyBrandFromImage(image);
    } catch (const ozm::exceptions::error&) {
    }
    return 0;
}
