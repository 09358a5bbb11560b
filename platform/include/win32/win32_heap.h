// The process heap: GetProcessHeap, HeapAlloc, HeapFree. On Linux every heap call uses the C
// library's allocator, which is process-wide, so a block allocated in one module may be freed in
// another.
//
//   void* p = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, 96);
//   HeapFree(GetProcessHeap(), 0, p);
#pragma once

#include "win32_types.h"

#define HEAP_NO_SERIALIZE 0x00000001         // accepted; the allocator always serialises
#define HEAP_GENERATE_EXCEPTIONS 0x00000004  // accepted; failure still returns NULL
#define HEAP_ZERO_MEMORY 0x00000008          // the block is zero-filled

extern "C" {
// The process heap's handle (never NULL).
OZM_PLATFORM_API HANDLE WINAPI GetProcessHeap();
// A block of dwBytes (a zero-byte request gives a valid, unique block); NULL when memory runs out
// or the heap handle is not the process heap, leaving the last error alone.
OZM_PLATFORM_API LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes);
// Frees a block from HeapAlloc; a NULL block is accepted. FALSE and 6 for another heap handle.
OZM_PLATFORM_API BOOL WINAPI HeapFree(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem);
}
