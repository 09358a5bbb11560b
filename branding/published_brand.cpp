// Publication of a detected BrandInfo through the process store.
#include "branding/published_brand.h"

#include "branding/brand_tables.h"
#include "branding/lasting_text.h"

#include "common/exceptions.h"
#include "lifetime/process_store.h"

namespace ozm::branding {
namespace {

std::wstring or_empty(std::wstring (*require)(const BrandInfo&), const BrandInfo& info) {
    try {
        return require(info);
    } catch (const exceptions::error&) {
        return {};
    }
}

}  // namespace

void PublishBrandInfo(const std::string& key, const BrandInfo& info) {
    const wchar_t* subkey = detail::LastingCopy(or_empty(&RequireSubkey, info));
    const wchar_t* program = detail::LastingCopy(or_empty(&RequireProgramFolder, info));
    const wchar_t* data = detail::LastingCopy(or_empty(&RequireDataFolder, info));
    // Readers take a record as published once its brand entry is there, so that entry goes in
    // last: a thread reading while another publishes never sees a brand without its folders.
    storage::process_store_set<Product>(key + "Product" + "2", info.Product);
    storage::process_store_set<const wchar_t*>(key + "Subkey" + "2", subkey);
    storage::process_store_set<const wchar_t*>(key + "ProgramFolder" + "2", program);
    storage::process_store_set<const wchar_t*>(key + "DataFolder" + "2", data);
    storage::process_store_set<Brand>(key + "Brand" + "2", info.Brand);
}

BrandInfo ReadPublishedBrandInfo(const std::string& key) {
    const Brand brand = storage::process_store_get<Brand>(key + "Brand" + "2");
    if (brand == Brand::Invalid) {
        return GetBrandRecord(Brand::Invalid);
    }
    BrandInfo info = GetBrandRecord(brand);
    info.Product = storage::process_store_get<Product>(key + "Product" + "2");
    info.Subkey = storage::process_store_get<const wchar_t*>(key + "Subkey" + "2");
    info.ProgramFolder = storage::process_store_get<const wchar_t*>(key + "ProgramFolder" + "2");
    info.DataFolder = storage::process_store_get<const wchar_t*>(key + "DataFolder" + "2");
    return info;
}

}  // namespace ozm::branding
