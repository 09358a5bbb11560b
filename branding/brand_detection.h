// Brand detection: which brand's installation the running code belongs to, and where that
// installation keeps its registry key, program folder and data folder. An answer published in the
// process store wins; otherwise three tests run in order: the process image path against the
// installations recorded in the registry (its answer is published), the company name in the
// version resource of the module holding this code, and that module's own path against the
// registry.
//
//   BrandInfo info = ozm::branding::GetBrandInfo(corekit);
//   std::wstring data = ozm::branding::RequireDataFolder(info);  // throws when not installed
#pragma once

#include "branding/brand_info.h"

#include <string>
#include <vector>

namespace ozm::branding {

// The detected record, Brand 1, 2 or 3. Throws ozm::exceptions::error "Cannot retrieve BrandInfo
// data from registry for PLS key: <key>" when all three tests fail, and passes on the errors of
// the image path and of the module's resources.
BrandInfo GetBrandInfo(BrandingPlsName name);

// The eleven registry rows: each brand's record with its product and "SOFTWARE\<vendor>\<product>".
const std::vector<BrandInfo>& RegistryCandidates();

// The candidate whose registry "ProgramFolder" begins `path` (letter case ignored, after long-path
// expansion) and that has a "DataFolder"; the Invalid record for none, or for a tie that the
// brand in the version resource of the module at `path` does not settle.
BrandInfo MatchBrandByPath(const std::wstring& path, const std::vector<BrandInfo>& candidates);

}  // namespace ozm::branding
