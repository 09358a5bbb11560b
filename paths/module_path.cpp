// Module image paths from the mapped-file name of the module's base.
#include "paths/module_path.h"

#include "paths/device_path.h"

#include "common/exceptions.h"

#include <psapi.h>

#include <vector>

namespace ozm::paths {

std::wstring GetModulePath(HMODULE module) {
    constexpr DWORD room = 0x8000;
    // 0x8000 wide characters are 64 KB, kept on the heap rather than the stack.
    std::vector<WCHAR> buffer(room, L'\0');
    HMODULE base = module != nullptr ? module : GetModuleHandleW(nullptr);
    DWORD length = GetMappedFileNameW(GetCurrentProcess(), base, buffer.data(), room);
    if (length == 0 && module == nullptr) {
        // This also yields a device-form name, so either source goes through the same conversion
        // below.
        length = GetProcessImageFileNameW(GetCurrentProcess(), buffer.data(), room);
    }
    if (length == 0) {
        throw exceptions::error(static_cast<std::int32_t>(GetLastError()),
                                "Unable to retrieve the path of the module!");
    }
    buffer[room - 1] = L'\0';
    return NtPathToWin32Path(std::wstring(buffer.data()));
}

std::wstring GetOwnModulePath() {
    HMODULE own = nullptr;
    // With the from-address flag the name argument is an address inside the wanted module, not
    // text. The unchanged-refcount flag means no reference is taken, so there is no FreeLibrary to
    // pair with it.
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&GetOwnModulePath), &own)) {
        throw exceptions::error(static_cast<std::int32_t>(GetLastError()),
                                "Unable to retrieve the path of the module!");
    }
    return GetModulePath(own);
}

}  // namespace ozm::paths
