// Text conversion between UTF-8 and wide text: MultiByteToWideChar and WideCharToMultiByte for
// code page 65001 (the only code page the layer offers). With flags 0 invalid input becomes U+FFFD;
// the strict flags make it fail with ERROR_NO_UNICODE_TRANSLATION. An output size of 0 asks for the
// size needed; an input length of -1 means "up to and including the terminating zero".
//
//   int n = MultiByteToWideChar(CP_UTF8, 0, "caf\xc3\xa9", -1, nullptr, 0);  // 5
#pragma once

#include "win32_types.h"

typedef const CHAR* LPCCH;    // narrow characters, not necessarily terminated
typedef CHAR* LPCH;           // narrow characters, not necessarily terminated
typedef const WCHAR* LPCWCH;  // wide characters, not necessarily terminated
typedef WCHAR* LPWCH;         // wide characters, not necessarily terminated

#define CP_ACP 0                   // the ANSI code page (not offered: fails with 87)
#define CP_UTF8 65001              // UTF-8
#define MB_ERR_INVALID_CHARS 0x08  // fail on malformed UTF-8 instead of substituting
#define WC_ERR_INVALID_CHARS 0x80  // fail on unpaired surrogates instead of substituting

extern "C" {
// UTF-8 to wide text. Returns the wide characters written (or needed, when cchWideChar is 0);
// 0 on failure with 87 (bad arguments, zero length, same buffer), 1004 (flags), 122 (buffer too
// small) or 1113 (strict flag and invalid input).
OZM_PLATFORM_API int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCCH lpMultiByteStr,
                                                int cbMultiByte, LPWSTR lpWideCharStr,
                                                int cchWideChar);
// Wide text to UTF-8. Returns the bytes written (or needed, when cbMultiByte is 0); 0 on failure
// with 87 (bad arguments, zero length, a default character or used-default flag given), 1004, 122
// or 1113 as above.
OZM_PLATFORM_API int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWCH lpWideCharStr,
                                                int cchWideChar, LPSTR lpMultiByteStr,
                                                int cbMultiByte, LPCCH lpDefaultChar,
                                                LPBOOL lpUsedDefaultChar);
}
