// The cryptographic provider's test seam (platform/testing_crypto.h) on Windows: while the
// provider is "unavailable", the program's calls of CryptAcquireContextW reach a replacement that
// fails as a system without the provider does.
#include "import_patch.h"

#include <platform/testing_crypto.h>

#include <windows.h>
#include <wincrypt.h>

#include <memory>
#include <mutex>

namespace ozm::platform::testing {
namespace {

BOOL WINAPI provider_missing(HCRYPTPROV*, LPCWSTR, LPCWSTR, DWORD, DWORD) {
    SetLastError(static_cast<DWORD>(NTE_PROV_DLL_NOT_FOUND));
    return FALSE;
}

std::mutex patch_lock;
std::unique_ptr<windows_testing::import_patch> active_patch;

}  // namespace

void set_crypto_provider_available(bool available) {
    std::lock_guard<std::mutex> hold(patch_lock);
    if (available) {
        active_patch.reset();
    } else if (!active_patch) {
        active_patch = std::make_unique<windows_testing::import_patch>(
            "advapi32.dll", "CryptAcquireContextW", reinterpret_cast<void*>(&provider_missing));
    }
}

}  // namespace ozm::platform::testing
