// The cryptographic provider: verification contexts backed by getrandom(2).
#include "errors.h"
#include "handle.h"

#include <platform/testing_crypto.h>
#include <wincrypt.h>

#include <atomic>
#include <cerrno>
#include <cwctype>
#include <new>
#include <sys/random.h>

namespace ozm::platform {
namespace {

// Read only by CryptAcquireContextW, so clearing it makes new acquisitions fail with
// NTE_PROV_DLL_NOT_FOUND while contexts that are already open go on giving random bytes and can
// still be released.
std::atomic<bool> provider_available{true};

// A provider context; HCRYPTPROV is its address.
struct crypt_context : handle_object {
    crypt_context() : handle_object(handle_kind::other) {}
};

// The dynamic_cast tests the real type of the object, so a handle that belongs to some other
// handle_object gives nullptr here, and the callers turn that into NTE_BAD_UID.
crypt_context* context_from(HCRYPTPROV h) {
    return dynamic_cast<crypt_context*>(handle_from(reinterpret_cast<HANDLE>(h)));
}

bool same_name_ignoring_case(const wchar_t* a, const wchar_t* b) {
    for (; *a != L'\0' && *b != L'\0'; ++a, ++b) {
        if (std::towlower(static_cast<wint_t>(*a)) != std::towlower(static_cast<wint_t>(*b))) {
            return false;
        }
    }
    // The loop also ends when just one name runs out, so this last comparison is true only if both
    // did: "abc" against "abcd" compares the terminator with 'd' and fails.
    return *a == *b;
}

}  // namespace

namespace testing {
void set_crypto_provider_available(bool available) {
    provider_available = available;
}
}  // namespace testing

}  // namespace ozm::platform

using namespace ozm::platform;

extern "C" {

BOOL WINAPI CryptAcquireContextW(HCRYPTPROV* phProv, LPCWSTR szContainer, LPCWSTR szProvider,
                                 DWORD dwProvType, DWORD dwFlags) {
    if (phProv == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *phProv = 0;
    if (!provider_available) {
        SetLastError(NTE_PROV_DLL_NOT_FOUND);
        return FALSE;
    }
    // Two different errors for an unsuitable type: 0 or 1000 lies outside 1 to 999 and gives
    // NTE_BAD_PROV_TYPE, while 24 is in range but not offered and gives NTE_PROV_TYPE_NOT_DEF.
    if (dwProvType < 1 || dwProvType > 999) {
        SetLastError(NTE_BAD_PROV_TYPE);
        return FALSE;
    }
    if (dwProvType != PROV_RSA_FULL) {
        SetLastError(NTE_PROV_TYPE_NOT_DEF);
        return FALSE;
    }
    if (szProvider != nullptr && !same_name_ignoring_case(szProvider, MS_DEF_PROV_W)) {
        SetLastError(NTE_KEYSET_NOT_DEF);
        return FALSE;
    }
    constexpr DWORD known = CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET |
                            CRYPT_MACHINE_KEYSET | CRYPT_SILENT;
    if ((dwFlags & ~known) != 0) {
        SetLastError(NTE_BAD_FLAGS);
        return FALSE;
    }
    // No key containers are kept: only verification contexts exist.
    if ((dwFlags & CRYPT_VERIFYCONTEXT) != CRYPT_VERIFYCONTEXT || szContainer != nullptr) {
        SetLastError(NTE_BAD_KEYSET);
        return FALSE;
    }
    // The nothrow form turns a failed allocation into NTE_NO_MEMORY, so that no bad_alloc leaves
    // through the C interface. The caller owns the context until CryptReleaseContext deletes it.
    auto* context = new (std::nothrow) crypt_context;
    if (context == nullptr) {
        SetLastError(NTE_NO_MEMORY);
        return FALSE;
    }
    *phProv = reinterpret_cast<HCRYPTPROV>(static_cast<handle_object*>(context));
    return TRUE;
}

BOOL WINAPI CryptGenRandom(HCRYPTPROV hProv, DWORD dwLen, BYTE* pbBuffer) {
    if (context_from(hProv) == nullptr) {
        SetLastError(NTE_BAD_UID);
        return FALSE;
    }
    if (pbBuffer == nullptr && dwLen > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD done = 0;
    while (done < dwLen) {
        // getrandom may return fewer bytes than asked for, so each pass continues behind what is
        // already filled: with dwLen 1000 and a first result of 256, the next call asks for 744
        // bytes at offset 256. EINTR repeats the call with done unchanged; any other error returns
        // FALSE and may leave the buffer partly filled.
        const ssize_t n = ::getrandom(pbBuffer + done, dwLen - done, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            set_last_error_from_errno(errno);
            return FALSE;
        }
        done += static_cast<DWORD>(n);
    }
    return TRUE;
}

BOOL WINAPI CryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags) {
    crypt_context* context = context_from(hProv);
    if (context == nullptr) {
        SetLastError(NTE_BAD_UID);
        return FALSE;
    }
    // This check comes before the delete, so a call with non-zero flags leaves the context open
    // and it must still be released with 0.
    if (dwFlags != 0) {
        SetLastError(NTE_BAD_FLAGS);
        return FALSE;
    }
    delete context;
    return TRUE;
}
}
