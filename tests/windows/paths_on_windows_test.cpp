// The path library against the system itself: registry strings from a scratch key of the real
// registry, known folders from the shell, and device paths built from the real volumes (the Linux
// suite uses the platform layer's fakes for the same cases).
#include "paths/device_path.h"
#include "paths/known_folder.h"
#include "paths/module_path.h"
#include "paths/registry_string.h"

#include "common/exceptions.h"
#include "windows_process.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <string>

namespace ozm::windows_testing {
namespace {

// A key under HKEY_CURRENT_USER\Software, unique per process, deleted with its values.
class scratch_key {
  public:
    // The process id and the tick count in the name keep a run apart from one that left its key
    // behind, even if Windows reuses the id. A failed creation leaves key_ null: ok() reports it
    // and the destructor then deletes nothing.
    scratch_key()
        : path_(L"Software\\ozm-windows-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(GetTickCount64())) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr) == ERROR_SUCCESS) {
            key_ = key;
        }
    }
    // The handle is closed before the tree is deleted, so this object does not keep the deleted
    // key alive.
    ~scratch_key() {
        if (key_ != nullptr) {
            RegCloseKey(key_);
            RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
        }
    }
    // A copy would close the same handle and delete the same key twice.
    scratch_key(const scratch_key&) = delete;
    scratch_key& operator=(const scratch_key&) = delete;

    bool ok() const { return key_ != nullptr; }
    const std::wstring& path() const { return path_; }
    // Stores exactly `bytes` bytes under the given type and adds no terminator, so a row can hold
    // a malformed string. Requires ok().
    void set(const wchar_t* name, DWORD type, const void* data, DWORD bytes) {
        RegSetValueExW(key_, name, 0, type, static_cast<const BYTE*>(data), bytes);
    }

  private:
    std::wstring path_;
    HKEY key_ = nullptr;
};

TEST(PathsOnWindows, RegistryStringsFromTheRealRegistry) {
    scratch_key key;
    ASSERT_TRUE(key.ok());
    const wchar_t text[] = L"C:\\Program Files\\Product";
    key.set(L"text", REG_SZ, text, sizeof text);
    // The array has 13 characters: 6, the NUL, 5 and the closing NUL. sizeof therefore stores all
    // 26 bytes, and the reader has to find the inner NUL by itself.
    const wchar_t embedded[] = L"before\0after";
    key.set(L"embedded", REG_SZ, embedded, sizeof embedded);
    key.set(L"empty", REG_SZ, L"", sizeof(wchar_t));
    // Seven bytes are three and a half UTF-16 characters, which no valid string value can have.
    key.set(L"odd", REG_SZ, text, 7);
    const DWORD number = 42;
    key.set(L"number", REG_DWORD, &number, sizeof number);
    // The variable is set in this process only, which is enough because the expansion runs here
    // too.
    SetEnvironmentVariableW(L"OZM_WINDOWS_TEST_FOLDER", L"D:\\expanded");
    const wchar_t reference[] = L"%OZM_WINDOWS_TEST_FOLDER%\\log";
    key.set(L"expand", REG_EXPAND_SZ, reference, sizeof reference);

    // `error` is the last-error code expected after the call, 0 on success. `text` is null in the
    // rows that fail and is used only where `read` is true.
    const struct {
        const char* name;
        const wchar_t* value;
        bool read;
        DWORD error;
        const wchar_t* text;
    } rows[] = {
        {"REG_SZ", L"text", true, 0, text},
        {"an embedded NUL ends the text", L"embedded", true, 0, L"before"},
        {"an empty value", L"empty", true, 0, L""},
        {"an odd byte count", L"odd", false, ERROR_INVALID_DATA, nullptr},
        {"REG_DWORD", L"number", false, ERROR_INVALID_DATA, nullptr},
        {"REG_EXPAND_SZ comes back expanded", L"expand", true, 0, L"D:\\expanded\\log"},
        {"a missing value", L"missing", false, ERROR_FILE_NOT_FOUND, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The starting text shows whether a failed read leaves the caller's string alone.
        std::wstring out = L"unchanged";
        EXPECT_EQ(
            paths::ReadRegistryString(HKEY_CURRENT_USER, key.path().c_str(), row.value, out, 0),
            row.read);
        EXPECT_EQ(GetLastError(), row.error);
        EXPECT_EQ(out, row.read ? std::wstring(row.text) : std::wstring(L"unchanged"));
    }
    // An empty key path is refused as a bad parameter, not looked up directly under
    // HKEY_CURRENT_USER.
    std::wstring out = L"unchanged";
    EXPECT_FALSE(paths::ReadRegistryString(HKEY_CURRENT_USER, L"", L"text", out, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(out, L"unchanged");
    // A null value removes the variable, so later tests in this process do not see it.
    SetEnvironmentVariableW(L"OZM_WINDOWS_TEST_FOLDER", nullptr);
}

TEST(PathsOnWindows, KnownFoldersAreTheShellsWithOrWithoutFlagBits) {
    for (const int id : {CSIDL_COMMON_APPDATA, CSIDL_APPDATA, CSIDL_LOCAL_APPDATA, CSIDL_WINDOWS}) {
        SCOPED_TRACE(id);
        wchar_t expected[MAX_PATH];
        // The result is an HRESULT, where every value from 0 up means success, so S_FALSE is
        // accepted along with S_OK.
        ASSERT_GE(SHGetFolderPathW(nullptr, id, nullptr, SHGFP_TYPE_CURRENT, expected), 0);
        EXPECT_EQ(paths::GetKnownFolderPath(id), expected);
        // Flag bits share the integer with the folder id. Setting one must not change which folder
        // is looked up.
        EXPECT_EQ(paths::GetKnownFolderPath(id | CSIDL_FLAG_CREATE), expected);
    }
}

// The device form of a drive, as the volume functions give it ("\Device\HarddiskVolume1").
std::wstring device_of(const wchar_t* drive) {
    wchar_t target[MAX_PATH];
    // QueryDosDeviceW can return several NUL-terminated strings. Returning the array keeps the
    // first, which is the current mapping; a failure gives an empty string.
    if (QueryDosDeviceW(drive, target, MAX_PATH) == 0) {
        return {};
    }
    return target;
}

TEST(PathsOnWindows, DevicePathsConvertThroughTheRealVolumes) {
    // The volume number differs between machines, so the device name is asked for at run time
    // instead of being written into the rows.
    const std::wstring device = device_of(L"C:");
    ASSERT_FALSE(device.empty());
    wchar_t windows[MAX_PATH];
    ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
    // Each row takes another route through the conversion. For the network row, "\Device\Mup" is
    // replaced by one backslash, so "\Device\Mup\srv\share\x.exe" becomes "\\srv\share\x.exe".
    const struct {
        const char* name;
        std::wstring nt_path;
        std::wstring expected;
    } rows[] = {
        {"a path on drive C:", device + L"\\folder\\x.dmp", L"C:\\folder\\x.dmp"},
        {"a redirected network path", L"\\Device\\Mup\\srv\\share\\x.exe",
         L"\\\\srv\\share\\x.exe"},
        {"the Windows folder", L"\\SystemRoot\\System32\\a.dll",
         std::wstring(windows) + L"\\System32\\a.dll"},
        {"a device that holds no volume", L"\\Device\\OzmNoSuchDevice\\x.exe",
         L"\\\\.\\GLOBALROOT\\Device\\OzmNoSuchDevice\\x.exe"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(paths::NtPathToWin32Path(row.nt_path), row.expected);
    }
    // The call must throw: reaching ADD_FAILURE means that an empty path was accepted. An
    // exception of another type is not caught here and fails the test as well.
    try {
        paths::NtPathToWin32Path(L"");
        ADD_FAILURE() << "an empty path converted";
    } catch (const exceptions::error& e) {
        EXPECT_EQ(e.code(), ERROR_INVALID_PARAMETER);
    }
}

TEST(PathsOnWindows, TheProgramsOwnPathIsItsFileName) {
    if (running_under_wine()) {
        GTEST_SKIP()
            << "Wine 8 reports GetMappedFileNameW as \\??\\Z:\\..., not in the "
               "\\Device\\HarddiskVolumeN\\ "
               "form of Windows, so the conversion gives the GLOBALROOT form there; the device "
               "form built "
               "from the volume functions is converted in DevicePathsConvertThroughTheRealVolumes";
    }
    wchar_t own[MAX_PATH];
    // The returned length leaves out the terminator, so it can be used directly to build the
    // expected string.
    const DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(paths::GetModulePath(nullptr), std::wstring(own, length));
    EXPECT_EQ(paths::GetOwnModulePath(), std::wstring(own, length));
}

}  // namespace
}  // namespace ozm::windows_testing
