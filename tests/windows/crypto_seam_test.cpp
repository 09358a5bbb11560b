// The cryptographic provider seam on Windows: the program's own CryptAcquireContextW fails while
// the provider is switched off, and works again afterwards.
#include <platform/testing_crypto.h>

#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>

namespace {

DWORD acquire_error() {
    HCRYPTPROV provider = 0;
    if (CryptAcquireContextW(&provider, nullptr, MS_DEF_PROV_W, PROV_RSA_FULL,
                             CRYPT_VERIFYCONTEXT)) {
        CryptReleaseContext(provider, 0);
        return ERROR_SUCCESS;
    }
    return GetLastError();
}

TEST(CryptoSeam, SwitchesTheProviderOffAndOnAgain) {
    EXPECT_EQ(acquire_error(), static_cast<DWORD>(ERROR_SUCCESS));
    ozm::platform::testing::set_crypto_provider_available(false);
    ozm::platform::testing::set_crypto_provider_available(
        false);  // a second switch changes nothing
    EXPECT_EQ(acquire_error(), static_cast<DWORD>(NTE_PROV_DLL_NOT_FOUND));
    ozm::platform::testing::set_crypto_provider_available(true);
    EXPECT_EQ(acquire_error(), static_cast<DWORD>(ERROR_SUCCESS));
}

}  // namespace
