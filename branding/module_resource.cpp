// BrandFromModuleResource: the module's image, then the version walk.
#include "branding/module_resource.h"

#include "branding/version_walk.h"

#include "common/exceptions.h"

namespace ozm::branding {

Brand BrandFromModuleResource(HMODULE module) {
    if (module == nullptr) {
        throw exceptions::error(L"hModule is invalid");
    }
    return CompanyBrandFromImage(detail::ModuleVersionImage(module));
}

}  // namespace ozm::branding
