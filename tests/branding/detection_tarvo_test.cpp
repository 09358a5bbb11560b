// Detection and the data folder in an executable whose own version resource names the first
// brand ("Tarvo Labs").
#include "branding/brand_detection.h"
#include "branding/brand_tables.h"
#include "branding/data_folder.h"
#include "branding/module_resource.h"
#include "branding/published_brand.h"

#include "common/exceptions.h"
#include "lifetime/process_store.h"

#include <platform/testing_registry.h>

#include "detection_fixture.h"

#include <filesystem>

namespace {

using namespace ozm::branding;
using ozm::storage::process_store_get;

// Building a std::wstring from a null pointer is undefined, so null gets a visible marker.
// Wrapping both sides also makes EXPECT_EQ compare the characters and not the addresses.
std::wstring text(const wchar_t* p) {
    return p == nullptr ? L"<null>" : p;
}

// The plugins are loaded by their canonical paths, which is how detection names them.
HMODULE load(const char* path) {
    // The module is left loaded for the rest of the process unless the caller frees it, which
    // matters to tests that depend on what is loaded.
    const std::wstring canonical = std::filesystem::canonical(path).wstring();
    HMODULE module = LoadLibraryW(canonical.c_str());
    EXPECT_NE(module, nullptr) << path;
    return module;
}

std::wstring plugin_path(const char* path) {
    return std::filesystem::canonical(path).wstring();
}
// Ends in a slash so that, once installed as a program folder, it is a true prefix of plugin_path
// for the same plugin.
std::string plugin_folder(const char* path) {
    return std::filesystem::canonical(path).parent_path().string() + "/";
}

TEST(ModuleResource, CompanyOfLoadedModules) {
    EXPECT_EQ(BrandFromModuleResource(GetModuleHandleW(nullptr)), Brand::Tarvo);
    EXPECT_EQ(BrandFromModuleResource(load(PLUGIN_ZEM)), Brand::Zem);
    HMODULE both = load(PLUGIN_BOTH);
    EXPECT_EQ(BrandFromModuleResource(both), Brand::Tarvo);
    EXPECT_TRUE(FreeLibrary(both));  // the tie test needs it unloaded
    try {
        BrandFromModuleResource(nullptr);
        // FAIL returns from the whole test, so if the null handle were accepted the check below
        // would not run.
        FAIL();
    } catch (const ozm::exceptions::error& e) {
        EXPECT_STREQ(e.what(), "hModule is invalid");
    }
    try {
        BrandFromModuleResource(GetModuleHandleW(L"libozm_platform.so"));  // carries no image
        FAIL();
    } catch (const ozm::exceptions::error& e) {
        EXPECT_STREQ(e.what(), "There is no resource section in module");
    }
}

// The installed folder is in upper case while the path keeps its real case, so the first match
// already depends on a comparison that ignores case. The program folder comes back as the registry
// holds it, still in upper case.
TEST_F(DetectionTest, MatchByPathReadsTheInstallations) {
    const std::wstring exe = wide(exe_path());
    install({{1, exe_folder_upper(), "/srv/tarvo data"}});
    BrandInfo r = MatchBrandByPath(exe, RegistryCandidates());
    EXPECT_EQ(r.Brand, Brand::Tarvo);
    EXPECT_EQ(r.Product, Product::Core);
    EXPECT_EQ(text(r.Subkey), L"SOFTWARE\\Tarvo Labs\\Tarvo");
    EXPECT_EQ(text(r.ProgramFolder), wide(exe_folder_upper()));
    EXPECT_EQ(text(r.DataFolder), L"/srv/tarvo data");
    EXPECT_STREQ(r.VendorFolder, L"TARVO Labs");

    // A program folder without its data folder is no installation.
    install({{1, exe_folder_upper(), std::nullopt}});
    EXPECT_EQ(MatchBrandByPath(exe, RegistryCandidates()).Brand, Brand::Invalid);
    // The prefix test has no separator check: a sibling folder's prefix matches, and so does an
    // empty folder value; an empty data folder value is kept as null.
    const std::string folder = exe_folder_upper();
    // Cutting three characters removes the slash and the last two letters: /OPT/TESTS/ becomes
    // /OPT/TES, which is still a prefix of /opt/tests/run.
    install({{2, folder.substr(0, folder.size() - 3), ""}});
    r = MatchBrandByPath(exe, RegistryCandidates());
    EXPECT_EQ(r.Brand, Brand::Zem);
    EXPECT_EQ(r.DataFolder, nullptr);
    install({{11, "", "/kovo"}});
    EXPECT_EQ(MatchBrandByPath(exe, RegistryCandidates()).Brand, Brand::Kovo);
    // This installation is complete, with both folders present, so only the failed prefix
    // comparison can reject it.
    install({{1, "/elsewhere/", "/d"}});
    EXPECT_EQ(MatchBrandByPath(exe, RegistryCandidates()).Brand, Brand::Invalid);
}

// Every row of a case is installed with the same program folder, so all of them match the path
// equally and only the tie rules can choose. PLUGIN_BOTH is deliberately not loaded here: the last
// case needs a path at which no loaded module is found.
TEST_F(DetectionTest, TiesAreSettledByTheModuleAtThePath) {
    load(PLUGIN_TARVO);
    load(PLUGIN_ZEM);
    const struct {
        const char* name;
        // Rows 1 and 2 are the main products of the two brands, 3 and 4 their Sweepers, and 5 is
        // the first brand's Waybrowse. So {3, 4} ties two brands on one product, while {3, 5} ties
        // two products of one brand.
        std::vector<int> rows;
        const char* plugin;
        int expected_row;  // 0: no match
    } cases[] = {
        {"rows 1 and 3: row 3 dropped, the resource keeps row 1", {1, 3}, PLUGIN_TARVO, 1},
        {"rows 1 and 3 at a module of the other brand", {1, 3}, PLUGIN_ZEM, 0},
        {"rows 3 and 4: the company decides, any letter case", {3, 4}, PLUGIN_ZEM, 4},
        {"rows 3 and 4 at a module of the first brand", {3, 4}, PLUGIN_TARVO, 3},
        {"rows 3 and 5: two products, none the main one", {3, 5}, PLUGIN_TARVO, 0},
        {"rows 1 and 2: both main products, the brand decides", {1, 2}, PLUGIN_ZEM, 2},
        {"a tie at a module that is not loaded", {3, 4}, PLUGIN_BOTH, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<installation> rows;
        for (const int row : c.rows) {
            // The row number goes into the data folder, so the result shows which row won: row 4
            // is recognised by /data/4.
            rows.push_back({row, plugin_folder(c.plugin), "/data/" + std::to_string(row)});
        }
        install(rows);
        const BrandInfo r = MatchBrandByPath(plugin_path(c.plugin), RegistryCandidates());
        if (c.expected_row == 0) {
            EXPECT_EQ(r.Brand, Brand::Invalid);
        } else {
            EXPECT_EQ(text(r.DataFolder), L"/data/" + std::to_wstring(c.expected_row));
            // The candidate table counts from 0 and the rows from 1, so expected row 4 is compared
            // with entry 3.
            EXPECT_EQ(text(r.Subkey), text(RegistryCandidates()[c.expected_row - 1].Subkey));
        }
    }
}

// Runs in a child because publication lasts as long as the process; in the test process it would
// answer for later tests.
TEST_F(DetectionTest, AnImagePathMatchIsPublishedAndServedFromTheStore) {
    install({{1, exe_folder_upper(), "/srv/tarvo data"}});
    in_fresh_process([&] {
        const BrandInfo first = GetBrandInfo(corekit);
        EXPECT_EQ(first.Brand, Brand::Tarvo);
        EXPECT_EQ(first.Product, Product::Core);
        // A store key is the product line's key followed by the field name and the digit 2, as in
        // ozm::branding::corekitBrand2. The type given to process_store_get has to be the one the
        // value was stored with.
        const std::string k = "ozm::branding::corekit";
        EXPECT_EQ(process_store_get<Brand>(k + "Brand2"), Brand::Tarvo);
        EXPECT_EQ(process_store_get<Product>(k + "Product2"), Product::Core);
        EXPECT_EQ(text(process_store_get<const wchar_t*>(k + "Subkey2")),
                  L"SOFTWARE\\Tarvo Labs\\Tarvo");
        EXPECT_EQ(text(process_store_get<const wchar_t*>(k + "ProgramFolder2")),
                  wide(exe_folder_upper()));
        EXPECT_EQ(text(process_store_get<const wchar_t*>(k + "DataFolder2")), L"/srv/tarvo data");
        // The registry is gone; the next call answers from the store.
        install({});
        const BrandInfo again = GetBrandInfo(corekit);
        EXPECT_EQ(again.Brand, Brand::Tarvo);
        EXPECT_EQ(text(again.DataFolder), L"/srv/tarvo data");
        EXPECT_EQ(GetDataFolder(), L"/srv/tarvo data");
    });
}

// The only installation is row 1, the Core product, and asking for speedkit still returns it. The
// request shows only in the key prefix used for publishing. Reading the corekit key, which was not
// set, gives Brand::Invalid and no exception.
TEST_F(DetectionTest, TheProductLineOnlyChoosesThePublicationKey) {
    install({{1, exe_folder_upper(), "/srv/tarvo data"}});
    in_fresh_process([&] {
        const BrandInfo r = GetBrandInfo(speedkit);
        EXPECT_EQ(r.Brand, Brand::Tarvo);
        EXPECT_EQ(r.Product, Product::Core);
        EXPECT_EQ(process_store_get<Brand>("ozm::branding::speedkitBrand2"), Brand::Tarvo);
        EXPECT_EQ(process_store_get<Brand>("ozm::branding::corekitBrand2"), Brand::Invalid);
    });
}

TEST_F(DetectionTest, TheResourceTestGivesTheBrandOnly) {
    install({{1, exe_folder_upper(), std::nullopt}});  // no data folder: no installation
    // With no usable installation the executable's own resource decides. It can name a brand but
    // no product, subkey or folder, so the result is the brand's constant record and the accessors
    // throw on it.
    in_fresh_process([&] {
        const BrandInfo r = GetBrandInfo(corekit);
        EXPECT_EQ(r.Brand, Brand::Tarvo);
        EXPECT_EQ(r.Product, Product::Unset);
        EXPECT_THROW(RequireSubkey(r), ozm::exceptions::error);
        EXPECT_THROW(RequireDataFolder(r), ozm::exceptions::error);
        EXPECT_EQ(ReadPublishedBrandInfo("ozm::branding::corekit").Brand, Brand::Invalid);
        // The default of the brand, and still nothing published.
        EXPECT_EQ(GetDataFolder(), L"/var/lib/TARVO Labs/Tarvo");
        EXPECT_EQ(ReadPublishedBrandInfo("ozm::branding::corekit").Brand, Brand::Invalid);
    });
}

TEST_F(DetectionTest, DataFolderOfEachDetectionResult) {
    ::setenv("OZM_DATA_ROOT", "/srv/expanded", 1);
    const struct {
        const char* name;
        std::vector<installation> rows;
        // A default folder is /var/lib, then the record's VendorFolder, then its ProductFolder.
        // For Zem these are ZEM and Sentinel, for Kovo Lumora and Kovo Tunnel. The Zem row also
        // shows that a registry match decides the brand even though this executable's resource
        // names Tarvo.
        std::wstring expected;
    } cases[] = {
        {"registry data folder", {{2, exe_folder_upper(), "/srv/zem data"}}, L"/srv/zem data"},
        {"empty data folder: the matched brand's default",
         {{2, exe_folder_upper(), ""}},
         L"/var/lib/ZEM/Sentinel"},
        {"expandable data folder",
         {{2, exe_folder_upper(), "%OZM_DATA_ROOT%/zem", true}},
         L"/srv/expanded/zem"},
        {"third brand", {{11, exe_folder_upper(), ""}}, L"/var/lib/Lumora/Kovo Tunnel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        install(c.rows);
        // Each case needs its own process, because the first folder name made is remembered and
        // would be returned for the cases after it.
        in_fresh_process([&] { EXPECT_EQ(GetDataFolder(), c.expected); });
    }
    // The last case's installation for the third brand is still in machine.reg, so this also shows
    // that a published brand is used before the registry is consulted.
    in_fresh_process([&] {
        BrandInfo published = GetBrandRecord(Brand::Zem);
        published.Product = Product::Core;
        published.DataFolder = L"/published/data";
        PublishBrandInfo("ozm::branding::corekit", published);
        EXPECT_EQ(GetDataFolder(), L"/published/data");
        const BrandInfo read = ReadPublishedBrandInfo("ozm::branding::corekit");
        EXPECT_EQ(read.Subkey, nullptr);  // published as null: it was empty
        // Company is not set by this test after the record is fetched; it is a constant text of
        // the Zem record and has to come back together with the published brand.
        EXPECT_STREQ(read.Company, L"ZEM Group");
    });
}

// Each broken value sits under a different product line, so one cannot affect the next. The last
// one is placed under corekit because that is the line GetDataFolder detects for.
TEST_F(DetectionTest, PublishedValuesOfTheWrongTypeOrBrand) {
    in_fresh_process([&] {
        // The number would be a plausible brand value, but it is stored as int, and reading it as
        // Brand fails on the type before the value matters.
        ozm::storage::process_store_set<int>("ozm::branding::tunnelonBrand2", 1);
        EXPECT_THROW(GetBrandInfo(tunnelon), std::bad_cast);
        // Here the type is right and the value lies outside the brand table, which is reported as
        // fatal and not as an ordinary error.
        ozm::storage::process_store_set<Brand>("ozm::branding::sweeperBrand2",
                                               static_cast<Brand>(9));
        EXPECT_THROW(GetBrandInfo(sweeper), ozm::exceptions::fatal);
        // A broken invariant is no missing data folder: no default is built for it.
        ozm::storage::process_store_set<Brand>("ozm::branding::corekitBrand2",
                                               static_cast<Brand>(9));
        EXPECT_THROW(GetDataFolder(), ozm::exceptions::fatal);
        // The product lines are numbered 0 to 5, so 6 is the first value without a key and fails
        // before there is anything to look up.
        EXPECT_THROW(GetBrandInfo(static_cast<BrandingPlsName>(6)), ozm::exceptions::error);
    });
}

}  // namespace
