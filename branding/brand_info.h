// The vocabulary of the branding library: the brands, the product lines, the keys under which a
// detected brand is published, and BrandInfo, the record of one brand's texts and, once detected,
// its installation (registry key, program folder, data folder).
//
//   ozm::branding::BrandInfo info = ozm::branding::GetBrandRecord(ozm::branding::Brand::Zem);
//   std::wstring data = ozm::branding::RequireDataFolder(info);   // throws: not detected yet
//
// A BrandInfo owns nothing: its texts are constants or copies that are never released, so every
// copy stays valid until the process ends. An empty text is always a null pointer.
#pragma once

#include "lifetime/process_store.h"

#include <cstdint>

namespace ozm::branding {

enum class Brand : std::int32_t {
    Invalid = 0,  // no brand known
    Tarvo = 1,
    Zem = 2,
    Kovo = 3,  // the product "Kovo Tunnel" of the vendor "Lumora"
};

enum class Product : std::int32_t {
    Core = 0,            // the main product line of brands 1 and 2
    BrowserSweeper = 1,  // named in no table; the number of browserSweeper below
    Tunnelon = 2,
    Waybrowse = 3,
    Sweeper = 4,
    Speedkit = 5,
    Unset = 6,  // every constant record, until a registry row sets the product
    KovoTunnel = 7,
};

}  // namespace ozm::branding

// Names a product line; selects the key under which a detected BrandInfo is published.
enum BrandingPlsName : std::int32_t {
    corekit = 0,
    browserSweeper = 1,
    tunnelon = 2,
    Waybrowse = 3,
    sweeper = 4,
    speedkit = 5,
};

struct BrandInfo {
    ozm::branding::Brand Brand;
    ozm::branding::Product Product;
    const wchar_t* Subkey;         // the installation's key under HKEY_LOCAL_MACHINE
    const wchar_t* ProgramFolder;  // as the registry gives it
    const wchar_t* DataFolder;     // as the registry gives it
    const wchar_t* ShortPrefix;
    const wchar_t* LowerName;
    const wchar_t* ProductFolder;
    const wchar_t* ProductName;
    const wchar_t* VendorFolder;
    const wchar_t* VendorName;
    const wchar_t* Company;
    const wchar_t* ProductNameStyled;
    const wchar_t* ProductNameAlt;
    const wchar_t* ServiceProcess;
    const wchar_t* FirewallName;
    const wchar_t* FirewallServiceName;
    const wchar_t* FirewallServiceProcess;
    const wchar_t* FirewallServiceDescription;
    const wchar_t* ConsoleClientService;
    const wchar_t* ConsoleClientName;
    const wchar_t* ConsoleClientDescription;
    const wchar_t* ConsoleClientProcess;
    const wchar_t* ConsoleAvServiceName;
    const wchar_t* ConsoleAvServiceDisplayName;
    const wchar_t* ConsoleAvServiceDescription;
    const wchar_t* ConsoleAvServiceProcess;
    const wchar_t* UiProcess;
    std::uint32_t BrandBit;  // one bit per brand
};

// The published record's members are stored under these type texts in the process store.
OZM_PROCESS_STORE_TYPE(ozm::branding::Brand);
OZM_PROCESS_STORE_TYPE(ozm::branding::Product);
