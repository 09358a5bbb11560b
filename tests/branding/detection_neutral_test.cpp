// Detection in an executable whose version resource names neither brand.
#include "branding/brand_detection.h"
#include "branding/data_folder.h"
#include "branding/module_resource.h"
#include "branding/published_brand.h"

#include "common/exceptions.h"

#include "detection_fixture.h"

#include <filesystem>

namespace {

using namespace ozm::branding;

// Only ozm::exceptions::error is turned into text; an exception of an unrelated type leaves the
// helper. The marker for a call that did not throw differs from the messages expected here, so a
// missing error fails the comparison.
std::string error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const ozm::exceptions::error& e) {
        return e.what();
    }
    return "<no error>";
}

// The first expectation secures the premise: with no brand in the executable's resource and an
// empty registry, detection has nothing left to find.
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

// Since the executable's resource names neither brand, the Kovo answer can only come from row 11,
// whose folder is a prefix of the image path when letter case is ignored.
TEST_F(DetectionTest, TheRegistryAloneFindsTheInstallation) {
    install({{11, exe_folder_upper(), "/srv/kovo"}});
    in_fresh_process([&] {
        EXPECT_EQ(GetBrandInfo(corekit).Brand, Brand::Kovo);
        EXPECT_EQ(GetDataFolder(), L"/srv/kovo");
    });
}

}  // namespace

namespace {

using detect_function = bool (*)(BrandInfo*, char*, std::size_t);

// ASSERT_NE needs a function returning void, so this one only records a failed load and the
// callers assert on the pointer. The cast goes through void (*)() because a direct cast between
// unrelated function types draws a warning from GCC.
detect_function plugin_detect() {
    const std::wstring path = std::filesystem::canonical(MODULE_PLUGIN).wstring();
    HMODULE plugin = LoadLibraryW(path.c_str());
    EXPECT_NE(plugin, nullptr);
    return reinterpret_cast<detect_function>(
        reinterpret_cast<void (*)()>(GetProcAddress(plugin, "plugin_detect")));
}

// The trailing slash gives the folder the same form as exe_folder_upper, but the letter case is
// left as it is on disk.
std::string plugin_folder() {
    return std::filesystem::canonical(MODULE_PLUGIN).parent_path().string() + "/";
}

TEST_F(DetectionTest, TheOwnModulePathIsTheLastTest) {
    // The process image matches nothing and the plugin's company names neither brand; its own
    // folder is registered for the second brand.
    install({{2, plugin_folder(), "/srv/plugin data"}});
    in_fresh_process([&] {
        detect_function detect = plugin_detect();
        // A failed assertion here returns from the lambda only; in_fresh_process still sees it
        // through HasFailure and exits with 1.
        ASSERT_NE(detect, nullptr);
        BrandInfo info{};
        char error[256] = "";
        ASSERT_TRUE(detect(&info, error, sizeof error)) << error;
        EXPECT_EQ(info.Brand, Brand::Zem);
        EXPECT_EQ(std::wstring(info.DataFolder), L"/srv/plugin data");
        // Found by the module's own path: not published.
        EXPECT_EQ(ReadPublishedBrandInfo("ozm::branding::corekit").Brand, Brand::Invalid);
    });
    // Replaces the plugin's installation with an empty registry. The second scenario gets another
    // process, so nothing found by the first can answer for it, and the error has to arrive
    // through the caller's buffer.
    install({});
    in_fresh_process([&] {
        detect_function detect = plugin_detect();
        ASSERT_NE(detect, nullptr);
        BrandInfo info{};
        char error[256] = "";
        EXPECT_FALSE(detect(&info, error, sizeof error));
        EXPECT_STREQ(
            error,
            "Cannot retrieve BrandInfo data from registry for PLS key: ozm::branding::corekit");
    });
}

}  // namespace
