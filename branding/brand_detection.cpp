// Brand detection.
#include "branding/brand_detection.h"

#include "branding/brand_tables.h"
#include "branding/lasting_text.h"
#include "branding/module_resource.h"
#include "branding/published_brand.h"

#include "paths/module_path.h"
#include "paths/nocase.h"
#include "paths/registry_string.h"

#include "common/exceptions.h"
#include "common/format_wide.h"
#include "log/front_end.h"

#include <windows.h>

#include <array>
#include <set>

namespace ozm::branding {
namespace {

constexpr log::Facility kFacility("branding");

// Logs the brand as its number, so Zem appears as 2.
void log_match(const char* text, Brand brand) {
    log::make_log_stream(log::level::debug, kFacility) << text << static_cast<std::int32_t>(brand);
}

// Starts from the brand's constant record and sets the product and key, for example
// SOFTWARE\ZEM\Tunnel Guard. The formatted text is a temporary and BrandInfo holds bare pointers,
// hence the lasting copy. Both folders stay null until MatchBrandByPath fills them.
BrandInfo row(Brand brand, Product product, const wchar_t* vendor, const wchar_t* name) {
    BrandInfo info = GetBrandRecord(brand);
    info.Product = product;
    info.Subkey = detail::LastingCopy(format_wide(L"SOFTWARE\\%s\\%s", vendor, name));
    return info;
}

// The long form of `path` when it fits 260 characters, else the path itself.
std::wstring long_form(const std::wstring& path) {
    std::array<WCHAR, MAX_PATH> buffer{};
    const DWORD n = GetLongPathNameW(path.c_str(), buffer.data(), MAX_PATH);
    // 0 means the call failed, for example because the path does not exist; a number above
    // MAX_PATH is the size it would have needed. In neither case does the buffer hold a usable
    // path.
    if (n == 0 || n > MAX_PATH) {
        return path;
    }
    return std::wstring(buffer.data(), n);
}

// Reads the 32-bit registry view, so 32-bit and 64-bit processes look at the same keys.
bool read_value(const BrandInfo& candidate, const wchar_t* name, std::wstring& out) {
    return paths::ReadRegistryString(HKEY_LOCAL_MACHINE, candidate.Subkey, name, out,
                                     KEY_WOW64_32KEY);
}

// Finds the module, DLL or executable, that contains the address of GetBrandInfo. The reference
// count is left unchanged, so the handle must not be freed.
HMODULE module_of_this_code() {
    HMODULE module = nullptr;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&GetBrandInfo), &module);
    return module;
}

}  // namespace

const std::vector<BrandInfo>& RegistryCandidates() {
    // The rows never change, so they are built once; their key texts live until the end.
    static const std::vector<BrandInfo> rows = {
        row(Brand::Tarvo, Product::Core, L"Tarvo Labs", L"Tarvo"),
        row(Brand::Zem, Product::Core, L"ZEM", L"Sentinel"),
        row(Brand::Tarvo, Product::Sweeper, L"Tarvo Labs", L"Sweeper"),
        row(Brand::Zem, Product::Sweeper, L"ZEM", L"Sweeper"),
        row(Brand::Tarvo, Product::Waybrowse, L"Tarvo Labs", L"Waybrowse"),
        row(Brand::Zem, Product::Waybrowse, L"ZEM", L"Waybrowse"),
        row(Brand::Tarvo, Product::Tunnelon, L"Tarvo Labs", L"Tunnelon"),
        row(Brand::Zem, Product::Tunnelon, L"ZEM", L"Tunnel Guard"),
        row(Brand::Tarvo, Product::Speedkit, L"Tarvo Labs", L"Speedkit"),
        row(Brand::Zem, Product::Speedkit, L"ZEM", L"SpeedKit"),
        row(Brand::Kovo, Product::KovoTunnel, L"Lumora", L"Kovo Tunnel"),
    };
    return rows;
}

BrandInfo MatchBrandByPath(const std::wstring& path, const std::vector<BrandInfo>& candidates) {
    const BrandInfo none = GetBrandRecord(Brand::Invalid);
    // Only the path is expanded; the ProgramFolder text is compared just as the registry gives it.
    const std::wstring compared = long_form(path);
    std::vector<BrandInfo> matches;
    for (const BrandInfo& candidate : candidates) {
        std::wstring program;
        if (!read_value(candidate, L"ProgramFolder", program)) {
            continue;
        }
        // A plain prefix test: no separator check, and an empty folder matches every path.
        if (nocase::compare(compared.c_str(), program.c_str(), compared.size(), program.size(),
                            program.size(), std::locale()) != 0) {
            continue;
        }
        std::wstring data;
        // A row without a data folder does not count as a match, even when its program folder
        // fits.
        if (!read_value(candidate, L"DataFolder", data)) {
            continue;
        }
        // The candidate itself stays untouched. The two folder strings end with this loop pass, so
        // the record needs lasting copies of them.
        BrandInfo match = candidate;
        match.ProgramFolder = detail::LastingCopy(program);
        match.DataFolder = detail::LastingCopy(data);
        matches.push_back(match);
    }
    if (matches.empty()) {
        return none;
    }
    if (matches.size() == 1) {
        return matches.front();
    }
    std::set<Product> products;
    bool core = false;
    for (const auto& m : matches) {
        products.insert(m.Product);
        core = core || m.Product == Product::Core;
    }
    // With Core and Sweeper both matching, the Sweeper row is dropped. The rows that remain, even
    // a single one, must still agree with the module's version resource below.
    if (core && products.size() > 1) {
        std::erase_if(matches, [](const BrandInfo& m) { return m.Product != Product::Core; });
    }
    if (products.size() != 1 && !core) {
        return none;  // several product lines, none of them the main one
    }
    Brand brand = Brand::Invalid;
    try {
        // Gives a handle only for a module loaded in this process. Unreadable resources leave the
        // tie unsettled instead of ending the detection with an error.
        brand = BrandFromModuleResource(GetModuleHandleW(path.c_str()));
    } catch (const exceptions::error&) {
        brand = Brand::Invalid;
    }
    if (brand != Brand::Invalid) {
        // The matches now share one product, and the registry rows hold each brand and product
        // pair once, so at most one of those rows can fit.
        for (const auto& m : matches) {
            if (m.Brand == brand) {
                return m;
            }
        }
    }
    return none;
}

// The name only selects the key; the tests look at every product line whatever the name, so the
// product found may be a different one. An unknown name throws in GetPlsKey before any test.
BrandInfo GetBrandInfo(BrandingPlsName name) {
    const std::string key = GetPlsKey(name);
    BrandInfo found = ReadPublishedBrandInfo(key);
    if (found.Brand != Brand::Invalid) {
        return found;
    }
    const std::vector<BrandInfo>& candidates = RegistryCandidates();

    // A null module stands for the process's executable. This is the one answer that gets
    // published, so later calls with the same key can return at the first check.
    found = MatchBrandByPath(paths::GetModulePath(nullptr), candidates);
    if (found.Brand != Brand::Invalid) {
        log_match("BrandInfo matched by process image path, brand: ", found.Brand);
        PublishBrandInfo(key, found);
        return found;
    }

    // Errors from the resources reach the caller here, unlike in MatchBrandByPath. A match returns
    // the bare constant record: its key and folders are null, so RequireDataFolder throws on it.
    const Brand from_resource = BrandFromModuleResource(module_of_this_code());
    if (from_resource != Brand::Invalid) {
        log_match("Brand matched by module resource, brand: ", from_resource);
        return GetBrandRecord(from_resource);
    }

    // Last test, with the path of this code's own module. Its answer is not published, so the next
    // call goes through the tests again.
    found = MatchBrandByPath(paths::GetOwnModulePath(), candidates);
    if (found.Brand == Brand::Invalid) {
        throw exceptions::error("Cannot retrieve BrandInfo data from registry for PLS key: %s",
                                key.c_str());
    }
    log_match("BrandInfo matched by module image path, brand: ", found.Brand);
    return found;
}

}  // namespace ozm::branding
