// Test seam of the cryptographic provider. Production code never calls this.
//
//   ozm::platform::testing::set_crypto_provider_available(false);  // CryptAcquireContextW fails
#pragma once

#include <windows.h>

namespace ozm::platform::testing {

// While unavailable, CryptAcquireContextW fails with NTE_PROV_DLL_NOT_FOUND. Process-wide.
OZM_PLATFORM_API void set_crypto_provider_available(bool available);

}  // namespace ozm::platform::testing
