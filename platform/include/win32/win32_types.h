// Basic Win32 types, the handle pseudo values and the last-error calls, as 64-bit Windows defines
// them. Only what the code uses is declared. Part of the stand-in headers that Linux builds find in
// place of the system's <windows.h>.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK
#define APIENTRY
#define WINAPIV

// Functions of the layer are exported from libozm_platform.so.
#define OZM_PLATFORM_API __attribute__((visibility("default")))

typedef int BOOL;                    // 32-bit truth value, TRUE 1 / FALSE 0
typedef unsigned char BYTE;          // 8-bit unsigned
typedef unsigned char UCHAR;         // 8-bit unsigned
typedef unsigned char BOOLEAN;       // 8-bit truth value
typedef char CHAR;                   // narrow character
typedef wchar_t WCHAR;               // wide character (UTF-32 on Linux, UTF-16 on Windows)
typedef unsigned short WORD;         // 16-bit unsigned
typedef unsigned short USHORT;       // 16-bit unsigned
typedef short SHORT;                 // 16-bit signed
typedef std::uint32_t DWORD;         // 32-bit unsigned (unsigned long on Windows, 32 bits there)
typedef std::uint32_t ULONG;         // 32-bit unsigned
typedef std::int32_t LONG;           // 32-bit signed
typedef std::int32_t INT;            // 32-bit signed
typedef std::uint32_t UINT;          // 32-bit unsigned
typedef std::uint64_t DWORD64;       // 64-bit unsigned
typedef std::uint64_t ULONG64;       // 64-bit unsigned
typedef std::uint64_t ULONGLONG;     // 64-bit unsigned
typedef std::int64_t LONGLONG;       // 64-bit signed
typedef std::int64_t LONG64;         // 64-bit signed
typedef std::uintptr_t ULONG_PTR;    // pointer-sized unsigned
typedef std::intptr_t LONG_PTR;      // pointer-sized signed
typedef std::uintptr_t DWORD_PTR;    // pointer-sized unsigned
typedef std::uintptr_t UINT_PTR;     // pointer-sized unsigned
typedef std::intptr_t INT_PTR;       // pointer-sized signed
typedef std::size_t SIZE_T;          // pointer-sized size
typedef LONG HRESULT;                // COM result: negative on failure
typedef LONG NTSTATUS;               // native status: negative on failure
typedef void VOID;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BOOL* PBOOL;
typedef BOOL* LPBOOL;
typedef BYTE* PBYTE;
typedef BYTE* LPBYTE;
typedef DWORD* PDWORD;
typedef DWORD* LPDWORD;
typedef ULONG* PULONG;
typedef LONG* PLONG;
typedef ULONG_PTR* PULONG_PTR;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef const CHAR* PCSTR;
typedef WCHAR* LPWSTR;
typedef WCHAR* PWSTR;
typedef const WCHAR* LPCWSTR;
typedef const WCHAR* PCWSTR;
typedef void* HANDLE;                // points to a layer object, or a pseudo value
typedef HANDLE* PHANDLE;
typedef HANDLE* LPHANDLE;
typedef struct ozm_hmodule__* HMODULE;  // base address of a loaded ELF object
typedef HMODULE HINSTANCE;
typedef struct ozm_hkey__* HKEY;     // registry key
typedef HKEY* PHKEY;
typedef struct ozm_hwnd__* HWND;     // window (never a real one here)
typedef struct ozm_hicon__* HICON;   // icon
typedef HICON HCURSOR;               // cursor
typedef struct ozm_hbrush__* HBRUSH; // brush
typedef LONG_PTR LRESULT;            // window procedure result
typedef UINT_PTR WPARAM;             // window message parameter
typedef LONG_PTR LPARAM;             // window message parameter
typedef WORD ATOM;                   // registered class atom
typedef INT_PTR(WINAPI* FARPROC)();  // any exported function

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define MAX_PATH 260  // classic path buffer length in characters

// All bits set: CreateFileW's failure value, and GetCurrentProcess()'s pseudo handle.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xffff))
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xffff))
#define MAKELONG(a, b) \
    (static_cast<LONG>((static_cast<WORD>(a)) | ((static_cast<DWORD>(static_cast<WORD>(b))) << 16)))

#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#define NT_SUCCESS(s) (static_cast<NTSTATUS>(s) >= 0)
#define S_OK (static_cast<HRESULT>(0L))
#define S_FALSE (static_cast<HRESULT>(1L))
#define E_FAIL (static_cast<HRESULT>(0x80004005L))
#define E_INVALIDARG (static_cast<HRESULT>(0x80070057L))
#define E_NOTIMPL (static_cast<HRESULT>(0x80004001L))
#define E_ACCESSDENIED (static_cast<HRESULT>(0x80070005L))
#define E_OUTOFMEMORY (static_cast<HRESULT>(0x8007000EL))
#define HRESULT_FROM_WIN32(x)                                                         \
    (static_cast<HRESULT>(x) <= 0 ? static_cast<HRESULT>(x)                          \
                                  : static_cast<HRESULT>(((x)&0x0000FFFF) | 0x80070000))

typedef struct _SECURITY_ATTRIBUTES {  // only ever passed as NULL here
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

typedef union _LARGE_INTEGER {  // 64-bit signed value in two halves
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

typedef union _ULARGE_INTEGER {  // 64-bit unsigned value in two halves
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;

typedef struct _GUID {  // 16 bytes: Data1..Data3 little-endian, then 8 bytes
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
} GUID;

extern "C" {
// The calling thread's last-error code.
OZM_PLATFORM_API DWORD WINAPI GetLastError();
OZM_PLATFORM_API void WINAPI SetLastError(DWORD dwErrCode);
// Closes a handle of the layer; FALSE and 6 for an invalid one.
OZM_PLATFORM_API BOOL WINAPI CloseHandle(HANDLE hObject);
}
