// The cryptographic provider: the documented acquisition, its refusals, and the test seam.
#include <platform/testing.h>
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace {

// Checks the provider calls from acquiring a handle through random bytes to its release, then the
// calls that must be refused, then the switch that makes the provider unavailable. A refusal is
// judged by its last error, which has to be read before another call can replace it.
TEST(Crypto, AcquireGenerateRelease) {
    HCRYPTPROV provider = 0;
    ASSERT_TRUE(CryptAcquireContextW(&provider, nullptr, MS_DEF_PROV_W, PROV_RSA_FULL,
                                     CRYPT_VERIFYCONTEXT | CRYPT_SILENT));
    std::array<BYTE, 64> first{}, second{};
    ASSERT_TRUE(CryptGenRandom(provider, first.size(), first.data()));
    ASSERT_TRUE(CryptGenRandom(provider, second.size(), second.data()));
    // Two draws of 64 random bytes are in practice never equal, so equality means that the
    // generator repeats itself or writes nothing.
    EXPECT_NE(first, second);
    EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](BYTE b) { return b != 0; }));
    // A refused release must leave the handle alive, because the release with flags 0 below still
    // has to succeed.
    EXPECT_FALSE(CryptReleaseContext(provider, 1));
    EXPECT_EQ(GetLastError(), NTE_BAD_FLAGS);
    EXPECT_TRUE(CryptReleaseContext(provider, 0));
}

TEST(Crypto, Refusals) {
    HCRYPTPROV provider = 0;
    // Type 0 is no valid provider type, while 24 is a type that the named provider does not serve,
    // so the two give different codes.
    const struct {
        const char* name;
        LPCWSTR container;
        LPCWSTR name_of_provider;
        DWORD type;
        DWORD flags;
        DWORD error;
    } cases[] = {
        {"unknown provider", nullptr, L"Some Other Provider", PROV_RSA_FULL, CRYPT_VERIFYCONTEXT,
         NTE_KEYSET_NOT_DEF},
        {"provider type out of range", nullptr, MS_DEF_PROV_W, 0, CRYPT_VERIFYCONTEXT,
         NTE_BAD_PROV_TYPE},
        {"another provider type", nullptr, MS_DEF_PROV_W, 24, CRYPT_VERIFYCONTEXT,
         NTE_PROV_TYPE_NOT_DEF},
        {"unknown flag", nullptr, MS_DEF_PROV_W, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | 0x1,
         NTE_BAD_FLAGS},
        {"a key container", L"keys", MS_DEF_PROV_W, PROV_RSA_FULL, 0, NTE_BAD_KEYSET},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(
            CryptAcquireContextW(&provider, c.container, c.name_of_provider, c.type, c.flags));
        EXPECT_EQ(GetLastError(), c.error);
        // The variable is shared by all rows, so this shows that no refused call has stored a
        // handle.
        EXPECT_EQ(provider, 0u);
    }
    EXPECT_FALSE(
        CryptAcquireContextW(nullptr, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    BYTE byte = 0;
    EXPECT_FALSE(CryptGenRandom(12345, 1, &byte));
    EXPECT_EQ(GetLastError(), NTE_BAD_UID);
    EXPECT_FALSE(CryptReleaseContext(0, 0));
    EXPECT_EQ(GetLastError(), NTE_BAD_UID);
}

TEST(Crypto, ProviderCanBeSwitchedOffForTests) {
    ozm::platform::testing::set_crypto_provider_available(false);
    HCRYPTPROV provider = 0;
    EXPECT_FALSE(CryptAcquireContextW(&provider, nullptr, MS_DEF_PROV_W, PROV_RSA_FULL,
                                      CRYPT_VERIFYCONTEXT | CRYPT_SILENT));
    EXPECT_EQ(GetLastError(), NTE_PROV_DLL_NOT_FOUND);
    // The checks above are EXPECT, which carry on after a failure, so the provider is switched on
    // again even then. An ASSERT there could leave it off for later tests.
    ozm::platform::testing::set_crypto_provider_available(true);
    // With a null provider name the type alone selects the provider.
    ASSERT_TRUE(
        CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    EXPECT_TRUE(CryptReleaseContext(provider, 0));
}

}  // namespace
