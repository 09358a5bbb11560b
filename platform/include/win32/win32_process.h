// Processes, threads and modules: the current process and thread, OpenProcess and its access
// rights, TerminateProcess, and the module calls (GetModuleHandleW, GetModuleHandleExW,
// GetProcAddress, LoadLibraryW, FreeLibrary, SetDllDirectoryW).
//
// Linux notes. An HMODULE is the load address of an ELF object; NULL names the main executable.
// The names "kernel32.dll" and "ntdll" (case-insensitive, ".dll" optional) name the layer's own
// pseudo-modules, whose GetProcAddress answers a fixed set of the layer's functions
// (kernel32: PssCaptureSnapshot, PssQuerySnapshot, PssFreeSnapshot; ntdll: NtSetInformationFile)
// when they are built, and NULL with 127 when they are not. OpenProcess holds a pidfd.
//
//   HANDLE p = OpenProcess(PROCESS_ALL_ACCESS, FALSE, pid);   // NULL with 87 or 5
//   auto nt = GetProcAddress(GetModuleHandleW(L"ntdll"), "NtSetInformationFile");
#pragma once

#include "win32_types.h"
#include "win32_files.h"

// Process access rights.
#define PROCESS_TERMINATE 0x0001u                  // TerminateProcess
#define PROCESS_CREATE_THREAD 0x0002u              // create threads in it
#define PROCESS_VM_OPERATION 0x0008u               // change its memory
#define PROCESS_VM_READ 0x0010u                    // read its memory
#define PROCESS_VM_WRITE 0x0020u                   // write its memory
#define PROCESS_DUP_HANDLE 0x0040u                 // duplicate its handles
#define PROCESS_CREATE_PROCESS 0x0080u             // create processes on its behalf
#define PROCESS_SET_INFORMATION 0x0200u            // change its settings
#define PROCESS_QUERY_INFORMATION 0x0400u          // query its information
#define PROCESS_SUSPEND_RESUME 0x0800u             // suspend or resume it
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000u  // query basic information
#define PROCESS_ALL_ACCESS 0x001FFFFFu             // every right

#define STILL_ACTIVE 259u  // exit code of a process that has not ended

// GetModuleHandleExW flags.
#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001u                 // never unload the module
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002u  // take no reference
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004u        // the name is an address in it

extern "C" {
// The current-process pseudo handle (all bits set, the same value as INVALID_HANDLE_VALUE).
OZM_PLATFORM_API HANDLE WINAPI GetCurrentProcess();
// The current-thread pseudo handle ((HANDLE)-2).
OZM_PLATFORM_API HANDLE WINAPI GetCurrentThread();
OZM_PLATFORM_API DWORD WINAPI GetCurrentProcessId();
// The kernel's id of the calling thread.
OZM_PLATFORM_API DWORD WINAPI GetCurrentThreadId();
// Opens another process. NULL on failure: 87 for pid 0 or a pid that does not exist, 5 for a
// process the caller may not touch.
OZM_PLATFORM_API HANDLE WINAPI OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle,
                                           DWORD dwProcessId);
// Ends a process (SIGKILL); asynchronous, wait on the handle to see it gone. 6 for a bad handle,
// 5 without PROCESS_TERMINATE. On the current process it does not return.
OZM_PLATFORM_API BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT uExitCode);

// A loaded module by file name (no reference taken); NULL names the executable. NULL with 126
// when no loaded module has that name.
OZM_PLATFORM_API HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName);
// The same with flags: a reference is taken unless UNCHANGED_REFCOUNT; PIN keeps the module for
// good; FROM_ADDRESS finds the module containing an address. FALSE with *phModule NULL on failure
// (87 for PIN with UNCHANGED_REFCOUNT or a NULL phModule, 126 no such module).
OZM_PLATFORM_API BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName,
                                                HMODULE* phModule);
// An exported function of a module. NULL with 127 when the module has no such export, with 126
// when the module handle is bad.
OZM_PLATFORM_API FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
// Loads a shared object (dlopen) and returns its base. NULL with 126 when it cannot be loaded.
OZM_PLATFORM_API HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName);
// Drops one reference taken by LoadLibraryW or GetModuleHandleExW. FALSE with 126 for a bad handle.
OZM_PLATFORM_API BOOL WINAPI FreeLibrary(HMODULE hLibModule);
// Succeeds and changes nothing: the Linux loader never searches the current folder.
OZM_PLATFORM_API BOOL WINAPI SetDllDirectoryW(LPCWSTR lpPathName);
}
