// The brand records, product-line keys and edition names.
#include "branding/brand_tables.h"

#include "common/exceptions.h"

namespace ozm::branding {
namespace {

// The record that stands for "not found"; callers test its Brand. These tables are filled by
// position, and nearly all fields have the same pointer type, so a field added or moved in
// BrandInfo shifts texts without a compiler error unless every table changes with it.
constexpr BrandInfo kInvalid = {Brand::Invalid, Product::Unset, nullptr, nullptr, nullptr, nullptr,
                                nullptr,        nullptr,        nullptr, nullptr, nullptr, nullptr,
                                nullptr,        nullptr,        nullptr, nullptr, nullptr, nullptr,
                                nullptr,        nullptr,        nullptr, nullptr, nullptr, nullptr,
                                nullptr,        nullptr,        nullptr, nullptr, 0};

// The three nulls after the product are the registry key, program folder and data folder, known
// only once an installation is matched. The last value is the brand's bit, which is not its enum
// number: Tarvo is brand 1 with bit 0x10.
constexpr BrandInfo kTarvo = {
    Brand::Tarvo,
    Product::Unset,
    nullptr,
    nullptr,
    nullptr,
    L"ozm",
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
    L"TarvoUI.exe",
    0x10,
};

// The process names brrServ.exe, flt.exe and fltsnsvc.exe are the same as Tarvo's, so they cannot
// tell the two brands apart. The short prefix and the lower-case name are both "zem".
constexpr BrandInfo kZem = {
    Brand::Zem,
    Product::Unset,
    nullptr,
    nullptr,
    nullptr,
    L"zem",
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
    L"ZEMUI.exe",
    0x80,
};

// Has names for the product and vendor only. Everything from ProductNameStyled to UiProcess is
// null, so code that reads those texts must check them for this brand.
constexpr BrandInfo kKovo = {
    Brand::Kovo,    Product::Unset, nullptr,   nullptr,   nullptr, L"kvo",  L"kvo",  L"Kovo Tunnel",
    L"Kovo Tunnel", L"Lumora",      L"Lumora", L"Lumora", nullptr, nullptr, nullptr, nullptr,
    nullptr,        nullptr,        nullptr,   nullptr,   nullptr, nullptr, nullptr, nullptr,
    nullptr,        nullptr,        nullptr,   nullptr,   0x100,
};

// Built during static initialisation, before main, and complete before any reader sees it.
const EditionNameTable kEditionNames = {
    {1, {{0, L"Basic Sentinel"}, {0x040C, L"Sentinelle Basique"}}},
    {2, {{0, L"Plus Sentinel"}}},
    {3, {{0, L"Sentinel Suite"}}},
    {12, {{0, L"Summit"}, {0x040C, L"Zenith"}}},
    {14, {{0, L"Office Shield"}}},
    {15, {{0, L"Sentinel BASIC"}, {0x040C, L"Sentinelle BASIQUE"}}},
    {16, {{0, L"Sentinel Suite"}}},
    {17, {{0, L"Office Shield"}}},
    {18, {{0, L"Office Shield"}}},
};

}  // namespace

// Returns a copy, so a caller such as the registry row builder can fill in fields without touching
// the constants.
BrandInfo GetBrandRecord(Brand brand) {
    switch (brand) {
        case Brand::Invalid:
            return kInvalid;
        case Brand::Tarvo:
            return kTarvo;
        case Brand::Zem:
            return kZem;
        case Brand::Kovo:
            return kKovo;
    }
    // Reached only by a number outside the enum, such as 4 cast to Brand; Invalid itself has a
    // record.
    throw exceptions::fatal("Not even invalid brand. Wtf?");
}

// Publishing and reading both go by this text, so code that shares an answer must use exactly the
// same spelling.
std::string GetPlsKey(BrandingPlsName name) {
    switch (name) {
        case corekit:
            return "ozm::branding::corekit";
        case browserSweeper:
            return "ozm::branding::browserSweeper";
        case tunnelon:
            return "ozm::branding::tunnelon";
        case Waybrowse:
            return "ozm::branding::Waybrowse";
        case sweeper:
            return "ozm::branding::sweeper";
        case speedkit:
            return "ozm::branding::speedkit";
    }
    // A number outside the enum, such as 6, ends here and appears in the message.
    throw exceptions::error("Could not translate BrandingPlsName enum into string: %d",
                            static_cast<int>(name));
}

// Null means the field was never filled, and a std::wstring must not be built from a null pointer,
// so the check comes first. A row from RegistryCandidates passes here, though it still fails the
// two folder checks below.
std::wstring RequireSubkey(const BrandInfo& info) {
    if (info.Subkey == nullptr) {
        throw exceptions::error("Registry subkey member is empty.");
    }
    return info.Subkey;
}

// Throws for a record straight from GetBrandRecord, since the folders are set only when a path
// matches an installation.
std::wstring RequireProgramFolder(const BrandInfo& info) {
    if (info.ProgramFolder == nullptr) {
        throw exceptions::error("Program folder member is empty.");
    }
    return info.ProgramFolder;
}

std::wstring RequireDataFolder(const BrandInfo& info) {
    if (info.DataFolder == nullptr) {
        throw exceptions::error("Data folder member is empty.");
    }
    return info.DataFolder;
}

// Each edition has a text under key 0; just 1, 12 and 15 also have one under 0x040C. Edition 12
// gives "Summit" for 0 and "Zenith" for 0x040C.
const EditionNameTable& EditionNames() {
    return kEditionNames;
}

}  // namespace ozm::branding
