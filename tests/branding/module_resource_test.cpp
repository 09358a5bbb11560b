// The version resource of this executable, found from its module handle and walked in place.
#include "branding/module_resource.h"

#include "common/exceptions.h"

#include <gtest/gtest.h>

namespace {

using ozm::branding::Brand;
using ozm::branding::BrandFromModuleResource;

TEST(ModuleResource, TheExecutableNamesItsBrand) {
    EXPECT_EQ(BrandFromModuleResource(GetModuleHandleW(nullptr)), Brand::Tarvo);
    HMODULE own = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&BrandFromModuleResource), &own));
    EXPECT_EQ(BrandFromModuleResource(own), Brand::Tarvo);
    try {
        BrandFromModuleResource(nullptr);
        FAIL();
    } catch (const ozm::exceptions::error& e) {
        EXPECT_STREQ(e.what(), "hModule is invalid");
    }
}

}  // namespace
