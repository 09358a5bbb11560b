// Detection in an executable whose version resource names neither brand.
#include "branding/brand_detection.h"
#include "branding/data_folder.h"
#include "branding/module_resource.h"

#include "common/exceptions.h"

#include "detection_fixture.h"

namespace {

using namespace ozm::branding;

std::string error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const ozm::exceptions::error& e) {
        return e.what();
    }
    return "<no error>";
}

TEST_F(DetectionTest, NoBrandAtAllFailsAndKeepsFailing) {
    in_fresh_process([&] {
        EXPECT_EQ(BrandFromModuleResource(GetModuleHandleW(nullptr)), Brand::Invalid);
        const std::string expected =
            "Cannot retrieve BrandInfo data from registry for PLS key: ozm::branding::corekit";
        EXPECT_EQ(error_of([] { GetBrandInfo(corekit); }), expected);
        EXPECT_EQ(error_of([] { GetDataFolder(); }), expected);
        // The failed folder name is remembered: an installation appearing later is not seen.
        install({{2, exe_folder_upper(), ""}});
        EXPECT_EQ(error_of([] { GetDataFolder(); }), expected);
    });
}

TEST_F(DetectionTest, TheRegistryAloneFindsTheInstallation) {
    install({{11, exe_folder_upper(), "/srv/kovo"}});
    in_fresh_process([&] {
        EXPECT_EQ(GetBrandInfo(corekit).Brand, Brand::Kovo);
        EXPECT_EQ(GetDataFolder(), L"/srv/kovo");
    });
}

}  // namespace
