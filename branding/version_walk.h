// The walk over a module's version resource, in place: from the image's DOS header through the
// NT headers and the resource directory to the VS_VERSIONINFO tree, and there to the CompanyName
// string. It trusts nothing in the bytes: every read is checked against the image, a block whose
// length is too short for its header (zero included), that runs past its parent or past the
// resource data ends the walk of its level, and every step moves forward, so it never loops and
// never reads outside the range it is given.
//
//   Brand b = ozm::branding::CompanyBrandFromImage({image, size});   // Tarvo, Zem or Invalid
#pragma once

#include "branding/brand_info.h"

#include <cstdint>
#include <span>

namespace ozm::branding {

// The brand that the CompanyName of the image's version resource names: Tarvo when it contains
// "Tarvo" (any letter case), else Zem when it contains "ZEM", else Invalid. Throws
// ozm::exceptions::error "There is no resource section in module" when the headers are not those
// of an image with a resource directory, and "Resource section is empty" when that directory has
// size 0.
Brand CompanyBrandFromImage(std::span<const std::uint8_t> image);

}  // namespace ozm::branding
