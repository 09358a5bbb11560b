// The brand that a loaded module's version resource names, through its company name.
//
//   Brand b = ozm::branding::BrandFromModuleResource(GetModuleHandleW(nullptr));
#pragma once

#include "branding/brand_info.h"

#include <windows.h>

#include <cstdint>
#include <span>

namespace ozm::branding {

// Tarvo, Zem or Invalid (see version_walk.h) for the module whose handle is `module`. Throws
// ozm::exceptions::error "hModule is invalid" for a null handle, and the walk's errors for a
// module without usable resources.
Brand BrandFromModuleResource(HMODULE module);

namespace detail {
// The bytes of the image that holds `module`'s version resource, starting at its DOS header; on
// Windows the module itself, on Linux the image the build placed in it. Throws "There is no
// resource section in module" when the module has none.
std::span<const std::uint8_t> ModuleVersionImage(HMODULE module);
}  // namespace detail

}  // namespace ozm::branding
