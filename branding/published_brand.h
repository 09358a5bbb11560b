// The two sides of a detected BrandInfo published in the process store, where every module of the
// process can read it. Under the key text K of a product line the store holds five entries:
// K+"Brand2", K+"Product2", K+"Subkey2", K+"ProgramFolder2" and K+"DataFolder2".
//
//   ozm::branding::PublishBrandInfo("ozm::branding::corekit", info);
//   BrandInfo again = ozm::branding::ReadPublishedBrandInfo("ozm::branding::corekit");
#pragma once

#include "branding/brand_info.h"

#include <string>

namespace ozm::branding {

// Stores the record's brand, product and installation texts (copies that are never released; an
// empty text becomes null). std::bad_cast when an entry of another type holds one of the names.
void PublishBrandInfo(const std::string& key, const BrandInfo& info);

// The published record: the brand's constant record with the four stored fields; the Invalid
// record when nothing (or brand 0) is published under `key`.
BrandInfo ReadPublishedBrandInfo(const std::string& key);

}  // namespace ozm::branding
