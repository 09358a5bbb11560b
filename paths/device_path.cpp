// Device path conversion through the volume calls.
#include "paths/device_path.h"

#include "paths/known_folder.h"
#include "paths/nocase.h"
#include "paths/replace_all.h"

#include "common/exceptions.h"

#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <array>
#include <vector>

namespace ozm::paths {
namespace {

// Ends a volume search on every way out.
class volume_search {
  public:
    // Takes over the handle, including INVALID_HANDLE_VALUE from a failed search, which the
    // destructor then leaves alone.
    explicit volume_search(HANDLE h) : handle_(h) {}
    // A copy would close the same search handle twice.
    volume_search(const volume_search&) = delete;
    volume_search& operator=(const volume_search&) = delete;
    ~volume_search() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            FindVolumeClose(handle_);
        }
    }
    HANDLE get() const { return handle_; }

  private:
    HANDLE handle_;
};

constexpr std::int32_t code_of(DWORD error) {
    return static_cast<std::int32_t>(error);
}

}  // namespace

std::wstring NtPathToWin32Path(const std::wstring& p) {
    static const std::wstring lanman = L"\\Device\\LanmanRedirector\\";
    static const std::wstring mup = L"\\Device\\Mup\\";
    static const std::wstring system_root = L"\\SystemRoot\\";
    try {
        if (p.empty()) {
            throw exceptions::error(ERROR_INVALID_PARAMETER);
        }
        if (nocase::starts_with(p, lanman.c_str(), std::locale())) {
            return ReplaceAll(p, lanman, L"\\\\");
        }
        if (nocase::starts_with(p, mup.c_str(), std::locale())) {
            return ReplaceAll(p, mup, L"\\\\");
        }
        if (nocase::starts_with(p, system_root.c_str(), std::locale())) {
            // The pattern consumes the backslash after SystemRoot and the folder comes without
            // one, so it is added back: \SystemRoot\system32\x.dll becomes
            // C:\Windows\system32\x.dll.
            return ReplaceAll(p, system_root, GetKnownFolderPath(CSIDL_WINDOWS) + L"\\");
        }
        return VolumeGuidPathToDrivePath(NtPathToVolumeGuidPath(p));
    } catch (const exceptions::error& e) {
        if (e.code() == ERROR_PATH_NOT_FOUND) {
            // The device path brings its own leading backslash, so none is inserted after
            // GLOBALROOT.
            return L"\\\\.\\GLOBALROOT" + p;
        }
        throw;
    }
}

std::wstring NtPathToVolumeGuidPath(const std::wstring& p) {
    std::array<WCHAR, 64> name{};
    volume_search search(FindFirstVolumeW(name.data(), static_cast<DWORD>(name.size())));
    if (search.get() == INVALID_HANDLE_VALUE) {
        throw exceptions::error(code_of(GetLastError()), "Unable to enumerate volumes!");
    }
    while (true) {
        std::wstring volume(name.data());
        if (!volume.empty()) {
            if (volume.back() == L'\\') {
                volume.pop_back();
            }
            const std::wstring query =
                volume.compare(0, 4, L"\\\\?\\") == 0 ? volume.substr(4) : volume;
            std::array<WCHAR, MAX_PATH> target{};
            if (QueryDosDeviceW(query.c_str(), target.data(), MAX_PATH) != 0) {
                target[MAX_PATH - 1] = L'\0';
                // The buffer may hold several NUL-separated targets; reading to the first NUL
                // takes the current one. The added backslash keeps \Device\HarddiskVolume1 from
                // matching a path on \Device\HarddiskVolume10.
                const std::wstring device = std::wstring(target.data()) + L"\\";
                if (nocase::starts_with(p, device.c_str(), std::locale())) {
                    return ReplaceAll(p, device, volume + L"\\");
                }
            }
        }
        if (!FindNextVolumeW(search.get(), name.data(), static_cast<DWORD>(name.size()))) {
            const DWORD error = GetLastError();
            // The normal end of the enumeration is turned into code 3, which NtPathToWin32Path
            // relies on to choose the GLOBALROOT form; other errors keep their code.
            throw exceptions::error(
                error == ERROR_NO_MORE_FILES ? ERROR_PATH_NOT_FOUND : code_of(error),
                L"Unable to convert NT path '%ls' to a volume GUID path!", p.c_str());
        }
    }
}

std::wstring VolumeGuidPathToDrivePath(const std::wstring& v) {
    const std::size_t k = v.size() > 4 ? v.find(L'\\', 4) : std::wstring::npos;
    const std::wstring volume = k == std::wstring::npos ? std::wstring() : v.substr(0, k + 1);
    DWORD length = 0;
    // Asks only for the needed length; this call is expected to fail for want of a buffer, so its
    // result is ignored and the second call is the one checked.
    GetVolumePathNamesForVolumeNameW(volume.c_str(), nullptr, 0, &length);
    std::vector<WCHAR> names(length, L'\0');
    if (!GetVolumePathNamesForVolumeNameW(volume.c_str(), names.empty() ? nullptr : names.data(),
                                          length, &length)) {
        throw exceptions::error(code_of(GetLastError()),
                                L"Unable to retrieve volume paths for volume '%ls'!",
                                volume.c_str());
    }
    const std::wstring first =
        names.empty() ? std::wstring()
                      : std::wstring(names.data(),
                                     std::find(names.begin(), names.end(), L'\0') - names.begin());
    if (first.empty()) {
        return v;
    }
    // Both the volume name and the mount point end in a backslash, so the rest of the path joins
    // without another.
    return ReplaceAll(v, volume, first);
}

}  // namespace ozm::paths
