// The cryptographic provider: CryptAcquireContextW, CryptGenRandom, CryptReleaseContext. On Linux
// the one provider offered is MS_DEF_PROV_W of type PROV_RSA_FULL, backed by getrandom(2); it
// supports verification contexts only (no key containers).
//
//   HCRYPTPROV prov = 0;
//   if (CryptAcquireContextW(&prov, nullptr, MS_DEF_PROV_W, PROV_RSA_FULL,
//                            CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) {
//       CryptGenRandom(prov, sizeof(buffer), buffer);
//       CryptReleaseContext(prov, 0);
//   }
#pragma once

#include "windows.h"

typedef ULONG_PTR HCRYPTPROV;  // provider context

#define MS_DEF_PROV_W L"Microsoft Base Cryptographic Provider v1.0"  // the base provider's name
#define PROV_RSA_FULL 1                                              // provider type
#define CRYPT_VERIFYCONTEXT 0xF0000000u   // no persisted keys: random numbers, hashing
#define CRYPT_NEWKEYSET 0x00000008u       // create a key container
#define CRYPT_DELETEKEYSET 0x00000010u    // delete a key container
#define CRYPT_MACHINE_KEYSET 0x00000020u  // machine key containers
#define CRYPT_SILENT 0x00000040u          // never show UI

// Failures of the provider calls (HRESULT-shaped last-error values).
#define NTE_BAD_SIGNATURE (static_cast<DWORD>(0x80090006L))
#define NTE_BAD_FLAGS (static_cast<DWORD>(0x80090009L))
#define NTE_NO_MEMORY (static_cast<DWORD>(0x8009000EL))
#define NTE_EXISTS (static_cast<DWORD>(0x8009000FL))
#define NTE_BAD_PROV_TYPE (static_cast<DWORD>(0x80090014L))
#define NTE_BAD_KEYSET (static_cast<DWORD>(0x80090016L))
#define NTE_PROV_TYPE_NOT_DEF (static_cast<DWORD>(0x80090017L))
#define NTE_KEYSET_NOT_DEF (static_cast<DWORD>(0x80090019L))
#define NTE_KEYSET_ENTRY_BAD (static_cast<DWORD>(0x8009001AL))
#define NTE_SIGNATURE_FILE_BAD (static_cast<DWORD>(0x8009001CL))
#define NTE_PROVIDER_DLL_FAIL (static_cast<DWORD>(0x8009001DL))
#define NTE_PROV_DLL_NOT_FOUND (static_cast<DWORD>(0x8009001EL))
#define NTE_BAD_KEYSET_PARAM (static_cast<DWORD>(0x8009001FL))
#define NTE_BAD_UID (static_cast<DWORD>(0x80090001L))

extern "C" {
// Opens a provider context. FALSE with 87 (NULL phProv), NTE_BAD_PROV_TYPE, NTE_KEYSET_NOT_DEF
// (unknown provider name), NTE_BAD_FLAGS, or NTE_BAD_KEYSET (a key container asked for).
OZM_PLATFORM_API BOOL WINAPI CryptAcquireContextW(HCRYPTPROV* phProv, LPCWSTR szContainer,
                                                  LPCWSTR szProvider, DWORD dwProvType,
                                                  DWORD dwFlags);
// Fills a buffer with cryptographically strong random bytes. FALSE with NTE_BAD_UID for a bad
// context, 87 for a NULL buffer with a non-zero length.
OZM_PLATFORM_API BOOL WINAPI CryptGenRandom(HCRYPTPROV hProv, DWORD dwLen, BYTE* pbBuffer);
// Closes a provider context. FALSE with NTE_BAD_FLAGS when dwFlags is not 0, NTE_BAD_UID for a
// bad context.
OZM_PLATFORM_API BOOL WINAPI CryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags);
}
