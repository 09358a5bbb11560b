// The data folder and the brand's folder names, which are made once per process on first use and
// destroyed at exit at priority 10.
#include "branding/data_folder.h"

#include "branding/brand_detection.h"
#include "branding/brand_tables.h"

#include "paths/known_folder.h"
#include "paths/separator.h"

#include "common/exceptions.h"
#include "lifetime/lifetime_object.h"

#include <windows.h>

#include <shlobj.h>

#include <memory>

namespace ozm::branding {
namespace {

std::unique_ptr<std::wstring> create_vendor_folder_name() {
    return std::make_unique<std::wstring>(GetBrandInfo(corekit).VendorFolder);
}

std::unique_ptr<std::wstring> create_product_folder_name() {
    return std::make_unique<std::wstring>(GetBrandInfo(corekit).ProductFolder);
}

lifetime::lifetime_object<std::wstring, 10, &create_vendor_folder_name> VendorFolderName;
lifetime::lifetime_object<std::wstring, 10, &create_product_folder_name> ProductFolderName;

}  // namespace

std::wstring GetDataFolder() {
    try {
        return RequireDataFolder(GetBrandInfo(corekit));
    } catch (const exceptions::error&) {
        // Only the brand is known, or nothing: the brand's default folder.
    }
    const std::wstring common = paths::GetKnownFolderPath(CSIDL_COMMON_APPDATA);
    const std::wstring& product = ProductFolderName.get();
    const std::wstring& vendor = VendorFolderName.get();
    return common + paths::separator + vendor + paths::separator + product;
}

}  // namespace ozm::branding
