// The constant data of the branding library: each brand's record, the key text of each product
// line, the edition names, and the accessors that read an installation field or refuse a missing
// one. All of it is constant after static initialisation and safe from any thread.
//
//   BrandInfo r = ozm::branding::GetBrandRecord(ozm::branding::Brand::Tarvo);  // r.Product ==
//   Unset std::string key = ozm::branding::GetPlsKey(corekit);    // "ozm::branding::corekit" const
//   auto& names = ozm::branding::EditionNames();      // names.at(12).at(0x040C) == L"Zenith"
#pragma once

#include "branding/brand_info.h"

#include <cstdint>
#include <map>
#include <string>

namespace ozm::branding {

// A fresh copy of the constant record of `brand`; Invalid gives the all-null record. Any value
// outside 0 to 3 throws ozm::exceptions::fatal "Not even invalid brand. Wtf?".
BrandInfo GetBrandRecord(Brand brand);

// The store key text of a product line, "ozm::branding::<name>"; a value outside 0 to 5 throws
// ozm::exceptions::error.
std::string GetPlsKey(BrandingPlsName name);

// Copies of the installation fields; a null field throws ozm::exceptions::error.
std::wstring RequireSubkey(const BrandInfo& info);
std::wstring RequireProgramFolder(const BrandInfo& info);
std::wstring RequireDataFolder(const BrandInfo& info);

// Edition names by edition number, then by language identifier (0 is language-neutral).
using EditionNameTable = std::map<std::int32_t, std::map<std::uint16_t, std::wstring>>;
const EditionNameTable& EditionNames();

}  // namespace ozm::branding
