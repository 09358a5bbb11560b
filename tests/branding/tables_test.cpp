// The constant records, the product-line keys, the accessors and the edition names.
#include "branding/brand_tables.h"

#include "common/exceptions.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using namespace ozm::branding;

// The text fields of a record in declaration order, ShortPrefix to UiProcess.
std::array<const wchar_t*, 23> texts(const BrandInfo& r) {
    // The order is the contract here: expected texts are matched by position alone. A new text
    // field needs its place in this list, a new size in the three arrays of 23, and an entry in
    // the expected lists below; otherwise later texts are compared with the wrong field.
    return {r.ShortPrefix,
            r.LowerName,
            r.ProductFolder,
            r.ProductName,
            r.VendorFolder,
            r.VendorName,
            r.Company,
            r.ProductNameStyled,
            r.ProductNameAlt,
            r.ServiceProcess,
            r.FirewallName,
            r.FirewallServiceName,
            r.FirewallServiceProcess,
            r.FirewallServiceDescription,
            r.ConsoleClientService,
            r.ConsoleClientName,
            r.ConsoleClientDescription,
            r.ConsoleClientProcess,
            r.ConsoleAvServiceName,
            r.ConsoleAvServiceDisplayName,
            r.ConsoleAvServiceDescription,
            r.ConsoleAvServiceProcess,
            r.UiProcess};
}

void expect_texts(const BrandInfo& r, const std::array<const wchar_t*, 23>& expected) {
    const auto actual = texts(r);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Adds the index to a failure message, the only hint to the field concerned: 4 is
        // VendorFolder and 22 is UiProcess.
        SCOPED_TRACE(i);
        // Null and empty text are different results. A field that a brand lacks must be a null
        // pointer, and L"" in its place would fail.
        if (expected[i] == nullptr) {
            EXPECT_EQ(actual[i], nullptr);
        } else {
            // A null where text is expected ends this helper at that field, since ASSERT returns
            // from the enclosing function. The calling test goes on with its next brand.
            ASSERT_NE(actual[i], nullptr);
            EXPECT_STREQ(actual[i], expected[i]);
        }
    }
}

TEST(BrandRecords, EveryTextOfEveryBrand) {
    // Similar texts are separate fields and must not be merged: VendorFolder and Company are TARVO
    // Labs in capitals, VendorName is plain Tarvo, and LowerName is in lower case. VendorFolder
    // and ProductFolder also form the default data folder, so a changed spelling there moves the
    // folder on disk.
    expect_texts(GetBrandRecord(Brand::Tarvo), {L"ozm",
                                                L"tarvo",
                                                L"Tarvo",
                                                L"Tarvo Sentinel",
                                                L"TARVO Labs",
                                                L"Tarvo",
                                                L"TARVO Labs",
                                                L"tarvo-Sentinel",
                                                L"Tarvo Sentinel",
                                                L"TarvoSvc.exe",
                                                L"tarvo-Barrier",
                                                L"Tarvo Barrier Service",
                                                L"brrServ.exe",
                                                L"Implements main functionality for tarvo-Barrier",
                                                L"ozmFlt",
                                                L"Tarvo Fleet Agent",
                                                L"Tarvo Fleet Agent",
                                                L"flt.exe",
                                                L"Tarvo Fleet Agent Sentinel Service",
                                                L"Tarvo Fleet Agent Sentinel Service",
                                                L"Tarvo Fleet Agent Sentinel Service",
                                                L"fltsnsvc.exe",
                                                L"TarvoUI.exe"});
    // VendorFolder is ZEM while Company is ZEM Group, so here the folder name cannot be derived
    // from the company name. Some process names, such as brrServ.exe and flt.exe, are the same for
    // both brands and cannot tell them apart.
    expect_texts(GetBrandRecord(Brand::Zem), {L"zem",
                                              L"zem",
                                              L"Sentinel",
                                              L"ZEM Sentinel",
                                              L"ZEM",
                                              L"ZEM",
                                              L"ZEM Group",
                                              L"ZEM Sentinel",
                                              L"ZEM Sentinel",
                                              L"ZEMSvc.exe",
                                              L"ZEM Barrier",
                                              L"ZEM Barrier Service",
                                              L"brrServ.exe",
                                              L"Implements main functionality for ZEM Barrier",
                                              L"zemFlt",
                                              L"ZEM Fleet Agent",
                                              L"ZEM Fleet Agent",
                                              L"flt.exe",
                                              L"ZEM Fleet Agent Sentinel Service",
                                              L"ZEM Fleet Agent Sentinel Service",
                                              L"ZEM Fleet Agent Sentinel Service",
                                              L"fltsnsvc.exe",
                                              L"ZEMUI.exe"});
    // Value initialisation sets all 23 entries to null, and only the first seven are filled.
    // Entries 7 to 22, from ProductNameStyled to UiProcess, are thereby required to be null for
    // this brand.
    std::array<const wchar_t*, 23> kovo{};
    kovo[0] = L"kvo";
    kovo[1] = L"kvo";
    kovo[2] = L"Kovo Tunnel";
    kovo[3] = L"Kovo Tunnel";
    kovo[4] = L"Lumora";
    kovo[5] = L"Lumora";
    kovo[6] = L"Lumora";
    expect_texts(GetBrandRecord(Brand::Kovo), kovo);
    // The empty braces make an array of 23 null pointers: the Invalid record exists and can be
    // read, but it carries no text.
    expect_texts(GetBrandRecord(Brand::Invalid), {});

    // The three real brands have distinct single bits and Invalid has none. The bits do not follow
    // from the enumerators' positions, so each is listed with its brand.
    const struct {
        Brand brand;
        std::uint32_t bit;
    } bits[] = {
        {Brand::Invalid, 0}, {Brand::Tarvo, 0x10}, {Brand::Zem, 0x80}, {Brand::Kovo, 0x100}};
    for (const auto& b : bits) {
        const BrandInfo r = GetBrandRecord(b.brand);
        EXPECT_EQ(r.Brand, b.brand);
        // The constant records leave the product unset; a product appears only once detection has
        // matched an installation.
        EXPECT_EQ(r.Product, Product::Unset);
        EXPECT_EQ(r.BrandBit, b.bit);
        // A constant record has no installation: every accessor refuses it.
        EXPECT_EQ(r.Subkey, nullptr);
        EXPECT_THROW(RequireSubkey(r), ozm::exceptions::error);
        EXPECT_THROW(RequireProgramFolder(r), ozm::exceptions::error);
        EXPECT_THROW(RequireDataFolder(r), ozm::exceptions::error);
    }
}

TEST(BrandRecords, ValuesOutsideTheTablesAndAccessorMessages) {
    // The four brand records cover the valid values, and these two lie outside them on either
    // side, so both a value that is too large and a negative one are tried.
    for (const int value : {4, -1}) {
        try {
            GetBrandRecord(static_cast<Brand>(value));
            // Reached only if no exception came; FAIL then returns from the test, so the checks
            // after the loop are skipped as well.
            FAIL();
        } catch (const ozm::exceptions::fatal& e) {
            EXPECT_STREQ(e.what(), "Not even invalid brand. Wtf?");
            EXPECT_EQ(e.code(), -1);
        }
    }
    try {
        // Six lines have keys, numbered 0 to 5, so 6 is the first without one. The message ends
        // with the rejected number, which lets a log show the bad value.
        GetPlsKey(static_cast<BrandingPlsName>(6));
        FAIL();
    } catch (const ozm::exceptions::error& e) {
        EXPECT_STREQ(e.what(), "Could not translate BrandingPlsName enum into string: 6");
        EXPECT_EQ(e.code(), -1);
    }
    const BrandInfo none = GetBrandRecord(Brand::Invalid);
    const struct {
        // The three accessors share one signature, so a table of function pointers can run them
        // all against the same record. Each message names its own member, and a swapped check
        // would therefore show.
        std::wstring (*require)(const BrandInfo&);
        const char* message;
    } accessors[] = {{&RequireSubkey, "Registry subkey member is empty."},
                     {&RequireProgramFolder, "Program folder member is empty."},
                     {&RequireDataFolder, "Data folder member is empty."}};
    for (const auto& a : accessors) {
        try {
            a.require(none);
            FAIL();
        } catch (const ozm::exceptions::error& e) {
            EXPECT_STREQ(e.what(), a.message);
        }
    }
    // Only the data folder is filled in, which shows that an accessor looks at its own member and
    // does not demand a complete installation. The literal lives as long as the program, so the
    // stored pointer stays valid.
    BrandInfo installed = GetBrandRecord(Brand::Zem);
    installed.DataFolder = L"D:\\data";
    EXPECT_EQ(RequireDataFolder(installed), L"D:\\data");
}

TEST(BrandRecords, KeysAndEditionNames) {
    // The position in this list is the enumerator's value, so the order must follow
    // BrandingPlsName. The spelling counts too, as in the capital of Waybrowse: these strings are
    // the prefixes of the process store keys, and a changed letter would make published values
    // impossible to find under the old name.
    const char* keys[] = {"ozm::branding::corekit",  "ozm::branding::browserSweeper",
                          "ozm::branding::tunnelon", "ozm::branding::Waybrowse",
                          "ozm::branding::sweeper",  "ozm::branding::speedkit"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(GetPlsKey(static_cast<BrandingPlsName>(i)), keys[i]);
    }
    const auto& names = EditionNames();
    // The outer key selects the edition and the inner key one of its names. at throws
    // std::out_of_range for a missing key, so a lost entry fails the test and is not created on
    // the way.
    EXPECT_EQ(names.at(12).at(0x040C), L"Zenith");
    EXPECT_EQ(names.at(12).at(0), L"Summit");
    EXPECT_EQ(names.at(15).at(0x040C), L"Sentinelle BASIQUE");
    // The size and the list of gaps work together: the list shows which numbers must have no
    // names, and the size catches an entry added or lost elsewhere. count looks a number up
    // without inserting it.
    EXPECT_EQ(names.size(), 9u);
    for (const int missing : {4, 5, 6, 7, 8, 9, 10, 11, 13}) {
        EXPECT_EQ(names.count(missing), 0u);
    }
}

}  // namespace
