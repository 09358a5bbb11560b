// SHGetFolderPathW on Linux: the application-data folders by the XDG base directory rules, the
// common one under /var/lib. Test overrides come first.
#include "environment.h"

#include <shlobj.h>

#include <platform/testing_shell.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>

namespace ozm::platform {
namespace {

// What a test wants returned for one folder. The path counts only while `failure` holds a success
// code.
struct folder_override {
    std::wstring path;
    HRESULT failure = S_OK;
};

// Guards the override map. Hold it before calling overrides() and for as long as an iterator or
// reference into the map is in use.
std::mutex overrides_lock;
std::map<int, folder_override>& overrides() {
    static std::map<int, folder_override> m;
    return m;
}

// An XDG variable counts only when it holds an absolute path.
std::optional<std::wstring> xdg_folder(const wchar_t* variable, const wchar_t* below_home) {
    // An unset, empty or relative variable falls through to HOME, which must be absolute as well.
    std::wstring value;
    if (find_environment(variable, value) && !value.empty() && value.front() == L'/') {
        return value;
    }
    std::wstring home;
    if (find_environment(L"HOME", home) && !home.empty() && home.front() == L'/') {
        // Trailing slashes go, but a lone "/" stays: "/home/u//" gives "/home/u/.config". For "/"
        // the prefix becomes empty below, giving "/.config" and not "//.config".
        while (home.size() > 1 && home.back() == L'/') {
            home.pop_back();
        }
        return (home == L"/" ? std::wstring() : home) + below_home;
    }
    return std::nullopt;
}

// Expects the CSIDL with its flag bits already removed. No result means either an unknown folder
// or no usable variable; SHGetFolderPathW tells the two apart.
std::optional<std::wstring> system_folder(int folder) {
    switch (folder) {
        case CSIDL_COMMON_APPDATA:
            return std::wstring(L"/var/lib");
        case CSIDL_APPDATA:
            return xdg_folder(L"XDG_CONFIG_HOME", L"/.config");
        case CSIDL_LOCAL_APPDATA:
            return xdg_folder(L"XDG_DATA_HOME", L"/.local/share");
        default:
            return std::nullopt;
    }
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates the folder and its missing parents, user-private as XDG asks.
bool create_folders(const std::string& path) {
    // Starting at 1 skips the leading slash. "/a/b" makes "/a" at position 2 and "/a/b" at
    // position 4, the end of the string.
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            const std::string part = path.substr(0, pos);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
                return false;
            }
        }
    }
    // EEXIST is also reported for a plain file, so the loop alone does not prove that a folder is
    // there.
    return is_directory(path);
}

}  // namespace

namespace testing {
// The flag bits are masked here just as in SHGetFolderPathW, so both sides use the same map key.
void set_known_folder(int csidl, const std::wstring& path) {
    std::lock_guard guard(overrides_lock);
    overrides()[csidl & ~CSIDL_FLAG_MASK] = {path, S_OK};
}
void fail_known_folder(int csidl, HRESULT result) {
    std::lock_guard guard(overrides_lock);
    overrides()[csidl & ~CSIDL_FLAG_MASK] = {{}, result};
}
void reset_known_folders() {
    std::lock_guard guard(overrides_lock);
    overrides().clear();
}
}  // namespace testing

}  // namespace ozm::platform

extern "C" {

HRESULT WINAPI SHGetFolderPathW(HWND hwnd, int csidl, HANDLE hToken, DWORD dwFlags,
                                LPWSTR pszPath) {
    (void)hwnd;
    (void)hToken;
    (void)dwFlags;
    if (pszPath == nullptr) {
        return E_INVALIDARG;
    }
    // Leaves an empty, terminated string in the buffer on every later failure.
    pszPath[0] = L'\0';
    const int folder = csidl & ~CSIDL_FLAG_MASK;
    std::optional<std::wstring> path;
    bool verify = (csidl & CSIDL_FLAG_DONT_VERIFY) == 0;
    {
        // The lock covers only the lookup. The path is copied out, so the file system work below
        // runs without it.
        std::lock_guard guard(ozm::platform::overrides_lock);
        auto it = ozm::platform::overrides().find(folder);
        if (it != ozm::platform::overrides().end()) {
            if (FAILED(it->second.failure)) {
                return it->second.failure;
            }
            path = it->second.path;
            // An overridden path is returned as given, neither checked nor created.
            verify = false;
        }
    }
    if (!path && folder == CSIDL_WINDOWS) {
        WCHAR windows[MAX_PATH];
        const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) {
            return E_FAIL;
        }
        path = std::wstring(windows, n);
    }
    if (!path) {
        path = ozm::platform::system_folder(folder);
        if (!path) {
            // The two per-user folders are known but have no usable location here, which is a
            // failure; any other CSIDL is an unsupported argument.
            return folder == CSIDL_APPDATA || folder == CSIDL_LOCAL_APPDATA ? E_FAIL : E_INVALIDARG;
        }
    }
    // The terminator needs room too: with MAX_PATH at 260, 259 characters fit and 260 do not.
    if (path->size() + 1 > MAX_PATH) {
        return HRESULT_FROM_WIN32(206);  // ERROR_FILENAME_EXCED_RANGE
    }
    // Creation happens only inside this check, so CSIDL_FLAG_DONT_VERIFY together with
    // CSIDL_FLAG_CREATE creates nothing.
    if (verify) {
        const std::string host = ozm::platform::host_from_wide(*path);
        if (!ozm::platform::is_directory(host)) {
            if ((csidl & CSIDL_FLAG_CREATE) == 0 || !ozm::platform::create_folders(host)) {
                return E_FAIL;
            }
        }
    }
    std::memcpy(pszPath, path->c_str(), (path->size() + 1) * sizeof(WCHAR));
    return S_OK;
}
}
