// Known folders: the shell first, then the fallback of the folder.
#include "paths/known_folder.h"

#include "paths/registry_string.h"

#include "common/exceptions.h"

#include <windows.h>

#include <shlobj.h>

#include <array>

namespace ozm::paths {
namespace {

// Read under HKEY_CURRENT_USER for the per-user folders and under HKEY_LOCAL_MACHINE for the
// common one.
constexpr const wchar_t* kShellFolders =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Being noreturn, it lets the switch in GetKnownFolderPath end in a call to it without a return
// value.
[[noreturn]] void fail(int id, DWORD code) {
    throw exceptions::error(static_cast<std::int32_t>(code),
                            "Unable to retrieve a path of the known folder (%d)!", id);
}

// A fallback's text in the 260-character folder buffer; a text that does not fit is refused
// rather than cut.
std::wstring fit(int id, std::wstring text) {
    // The limit of 260 counts the terminating NUL, so 259 characters is the longest text accepted.
    if (text.size() >= MAX_PATH) {
        fail(id, ERROR_MORE_DATA);
    }
    return text;
}

std::wstring from_environment(int id, const wchar_t* reference) {
    std::array<WCHAR, MAX_PATH> buffer{};
    const DWORD result = ExpandEnvironmentStringsW(reference, buffer.data(), MAX_PATH);
    if (result == 0) {
        const DWORD code = GetLastError();
        if (code != 0) {
            fail(id, code);
        }
        // A zero result without an error code counts as an empty expansion and gives an empty
        // path.
        buffer[0] = L'\0';
    } else if (result > MAX_PATH) {
        // For a buffer that is too small the call returns the size it needs, so a result above 260
        // means the text is incomplete.
        fail(id, ERROR_MORE_DATA);
    }
    // An undefined variable is left as written, so a leading % means that %APPDATA% was not
    // replaced.
    if (buffer[0] == L'%') {
        fail(id, ERROR_PATH_NOT_FOUND);
    }
    return std::wstring(buffer.data());
}

std::wstring user_folder(int id, const wchar_t* value, const wchar_t* reference) {
    std::wstring text;
    // Whatever the reason the registry read fails, the environment is tried next, and only the
    // error of that last step is reported.
    if (ReadRegistryString(HKEY_CURRENT_USER, kShellFolders, value, text, 0)) {
        return fit(id, std::move(text));
    }
    return from_environment(id, reference);
}

}  // namespace

std::wstring GetKnownFolderPath(int id) {
    std::array<WCHAR, MAX_PATH> buffer{};
    const HRESULT hr = SHGetFolderPathW(nullptr, id, nullptr, SHGFP_TYPE_CURRENT, buffer.data());
    if (hr >= 0) {
        return std::wstring(buffer.data());
    }
    // Flag bits are removed for the choice only: 0x801A, CSIDL_APPDATA with the create flag,
    // selects the 0x1A case, while errors still show the id as passed.
    switch (id & ~CSIDL_FLAG_MASK) {
        case CSIDL_WINDOWS: {
            const UINT n = GetWindowsDirectoryW(buffer.data(), MAX_PATH);
            if (n == 0) {
                fail(id, GetLastError());
            }
            if (n > MAX_PATH) {
                fail(id, ERROR_MORE_DATA);
            }
            return std::wstring(buffer.data());
        }
        case CSIDL_COMMON_APPDATA: {
            std::wstring text;
            if (!ReadRegistryString(HKEY_LOCAL_MACHINE, kShellFolders, L"Common AppData", text,
                                    0)) {
                // ReadRegistryString leaves its outcome in the last-error value, so the code read
                // here is the registry's.
                fail(id, GetLastError());
            }
            return fit(id, std::move(text));
        }
        case CSIDL_APPDATA:
            return user_folder(id, L"AppData", L"%APPDATA%");
        case CSIDL_LOCAL_APPDATA:
            return user_folder(id, L"Local AppData", L"%LOCALAPPDATA%");
        default:
            // Other folders have no fallback, so the shell's HRESULT itself becomes the error
            // code.
            fail(id, static_cast<DWORD>(hr));
    }
}

}  // namespace ozm::paths
