// The process heap: the C library's allocator.
#include <windows.h>

#include <cstdlib>

namespace {
// The process heap's handle: an address that is no other handle.
char process_heap_marker;
HANDLE process_heap() {
    return &process_heap_marker;
}
}  // namespace

extern "C" {

HANDLE WINAPI GetProcessHeap() {
    return process_heap();
}

LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes) {
    if (hHeap != process_heap()) {
        return nullptr;
    }
    // A zero-byte request still gives a unique block, as on Windows.
    const std::size_t size = dwBytes != 0 ? dwBytes : 1;
    return (dwFlags & HEAP_ZERO_MEMORY) != 0 ? std::calloc(1, size) : std::malloc(size);
}

BOOL WINAPI HeapFree(HANDLE hHeap, DWORD, LPVOID lpMem) {
    if (hHeap != process_heap()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::free(lpMem);
    return TRUE;
}
}
