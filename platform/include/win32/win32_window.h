// Window classes: WNDCLASSEXW, RegisterClassExW and GetClassInfoExW. Nothing here draws: the layer
// keeps one class table per process (inside libozm_platform.so, so every module of the process
// sees the same classes), which is all that code uses window classes for on Linux: a named,
// process-wide slot that holds a few pointers.
//
//   WNDCLASSEXW wc{};
//   wc.cbSize = sizeof(wc);
//   wc.lpszClassName = L"{...}";
//   RegisterClassExW(&wc);                                     // 0 and 1410 if it exists
//   GetClassInfoExW(GetModuleHandleW(NULL), L"{...}", &wc);    // 0 and 1411 if it does not
#pragma once

#include "win32_types.h"
#include "win32_errors.h"  // ERROR_CLASS_ALREADY_EXISTS (1410), ERROR_CLASS_DOES_NOT_EXIST (1411)

// A window procedure; classes registered here are never used to make windows.
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagWNDCLASSEXW {  // 80 bytes on 64-bit targets
    UINT cbSize;                 // must be sizeof(WNDCLASSEXW)
    UINT style;                  // class style bits
    WNDPROC lpfnWndProc;         // window procedure (any pointer-sized value is kept as given)
    int cbClsExtra;              // extra class bytes
    int cbWndExtra;              // extra window bytes
    HINSTANCE hInstance;         // registering module; NULL means the executable
    HICON hIcon;                 // large icon
    HCURSOR hCursor;             // cursor
    HBRUSH hbrBackground;        // background brush
    LPCWSTR lpszMenuName;        // menu resource name
    LPCWSTR lpszClassName;       // class name, at most 256 characters
    HICON hIconSm;               // small icon
} WNDCLASSEXW, *PWNDCLASSEXW, *LPWNDCLASSEXW;

extern "C" {
// Registers a class under (instance, name). Returns its atom (0xC000 and up), or 0 with the last
// error: 87 for a null record, a wrong cbSize or a missing/too long name, 1410 when taken.
OZM_PLATFORM_API ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* lpwcx);
// Copies the class registered under (instance, name) into *lpwcx, cbSize kept. Returns the class
// atom (non-zero), or 0 with the last error: 87 for null arguments, 1411 when there is no class.
OZM_PLATFORM_API BOOL WINAPI GetClassInfoExW(HINSTANCE hInstance, LPCWSTR lpszClass,
                                             LPWNDCLASSEXW lpwcx);
}
