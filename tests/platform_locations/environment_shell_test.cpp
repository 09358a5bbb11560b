// Environment expansion, the shell folders and the Windows folder.
#include <windows.h>

#include <shlobj.h>

#include <platform/testing_shell.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "temp_folder.h"

namespace {

// Tests environment expansion and folder lookups against state the tests set themselves:
// environment variables, temporary folders and the testing hooks. expand and folder wrap the calls
// so that a check can compare plain strings and still see the count or HRESULT. expand turns both
// a zero result and a count above the buffer size into "<failed>". The hooks act beyond one test,
// so the fixture resets them after each.
std::wstring expand(const wchar_t* text, DWORD* result = nullptr) {
    WCHAR out[MAX_PATH];
    const DWORD n = ExpandEnvironmentStringsW(text, out, MAX_PATH);
    if (result != nullptr) {
        *result = n;
    }
    return n == 0 || n > MAX_PATH ? L"<failed>" : std::wstring(out);
}

TEST(Environment, ReferencesExpandAndUndefinedOnesStayAsWritten) {
    ::setenv("OZM_TEST_VAR", "v\xc3\xa9", 1);
    ::unsetenv("OZM_TEST_UNDEFINED");
    struct row {
        const wchar_t* in;
        const wchar_t* out;
    };
    // A reference is replaced only when a defined name stands between two percent signs; other
    // text is copied with its signs. In the row with two adjacent references, the middle two signs
    // close the first and open the second. The second row gives four characters, so its count is
    // 5.
    const row rows[] = {
        {L"%OZM_TEST_VAR%", L"v\u00e9"},
        {L"a%ozm_test_var%b", L"av\u00e9b"},  // names ignore case
        {L"%OZM_TEST_UNDEFINED%\\x", L"%OZM_TEST_UNDEFINED%\\x"},
        {L"100%", L"100%"},
        {L"%%", L"%%"},
        {L"%OZM_TEST_VAR%%OZM_TEST_VAR%", L"v\u00e9v\u00e9"},
        {L"", L""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::filesystem::path(r.in).string());
        DWORD n = 0;
        EXPECT_EQ(expand(r.in, &n), r.out);
        EXPECT_EQ(n, std::wcslen(r.out) + 1);  // the terminator is counted
    }
}

TEST(Environment, SizeQueryAndSmallBuffer) {
    ::setenv("OZM_TEST_VAR", "12345", 1);
    // The result "<12345>" has 7 characters, and the terminator makes 8. The short buffer below
    // gets the same answer, the room needed and not the part that fits.
    EXPECT_EQ(ExpandEnvironmentStringsW(L"<%OZM_TEST_VAR%>", nullptr, 0), 8u);
    WCHAR small[4];
    EXPECT_EQ(ExpandEnvironmentStringsW(L"<%OZM_TEST_VAR%>", small, 4), 8u);
}

class ShellFolders : public ::testing::Test {
  protected:
    void TearDown() override {
        ozm::platform::testing::reset_known_folders();
        ozm::platform::testing::set_windows_directory({});
    }
    static HRESULT folder(int csidl, std::wstring& path) {
        // The filler shows that a failed lookup clears the buffer: the E_FAIL case below expects
        // an empty path, not "junk".
        WCHAR buffer[MAX_PATH] = L"junk";
        const HRESULT hr = SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer);
        path = buffer;
        return hr;
    }
};

// A relative XDG_DATA_HOME is ignored, so local data falls back to .local/share under HOME, while
// the absolute XDG_CONFIG_HOME is used as given.
TEST_F(ShellFolders, FoldersFollowTheXdgRules) {
    temp_folder home("ozm home");
    temp_folder config("ozm config");
    ::setenv("HOME", home.str().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.str().c_str(), 1);
    ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
    std::wstring path;
    EXPECT_EQ(folder(CSIDL_COMMON_APPDATA, path), S_OK);
    EXPECT_EQ(path, L"/var/lib");
    EXPECT_EQ(folder(CSIDL_APPDATA, path), S_OK);
    EXPECT_EQ(path, config.path().wstring());
    // ~/.local/share does not exist yet: missing unless asked to create it.
    EXPECT_EQ(folder(CSIDL_LOCAL_APPDATA, path), E_FAIL);
    EXPECT_EQ(path, L"");
    // The order of these lookups matters. DONT_VERIFY returns the path without creating it; once
    // CREATE has run, the folder exists and the E_FAIL check above could no longer hold.
    EXPECT_EQ(folder(CSIDL_LOCAL_APPDATA | CSIDL_FLAG_DONT_VERIFY, path), S_OK);
    EXPECT_EQ(path, (home.path() / ".local/share").wstring());
    EXPECT_EQ(folder(CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, path), S_OK);
    EXPECT_TRUE(std::filesystem::is_directory(home.path() / ".local/share"));
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
}

TEST_F(ShellFolders, UnknownFoldersTheWindowsFolderAndTheSeams) {
    std::wstring path;
    EXPECT_EQ(folder(0x7F, path), E_INVALIDARG);
    // No Windows folder is set yet, so both ways of asking for it must fail.
    EXPECT_EQ(folder(CSIDL_WINDOWS, path), E_FAIL);
    WCHAR buffer[MAX_PATH];
    SetLastError(0);
    EXPECT_EQ(GetWindowsDirectoryW(buffer, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    temp_folder windows("ozm windows");
    const std::wstring windows_path = windows.path().wstring();
    const auto length = static_cast<UINT>(windows_path.size());
    ozm::platform::testing::set_windows_directory(windows_path);
    EXPECT_EQ(GetWindowsDirectoryW(buffer, MAX_PATH), length);
    // A buffer of length units has no room for the terminator. Success returns the length without
    // it and failure the size with it, so a result not below the buffer size means nothing usable
    // was written.
    EXPECT_EQ(GetWindowsDirectoryW(buffer, length), length + 1);  // too small: the room needed
    EXPECT_EQ(folder(CSIDL_WINDOWS, path), S_OK);
    EXPECT_EQ(path, windows_path);

    // The forced failure wins even when CREATE is asked for, and the path set afterwards replaces
    // that failure.
    ozm::platform::testing::fail_known_folder(CSIDL_COMMON_APPDATA, E_ACCESSDENIED);
    EXPECT_EQ(folder(CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, path), E_ACCESSDENIED);
    ozm::platform::testing::set_known_folder(CSIDL_COMMON_APPDATA, L"/nowhere/common");
    EXPECT_EQ(folder(CSIDL_COMMON_APPDATA, path), S_OK);
    EXPECT_EQ(path, L"/nowhere/common");
}

}  // namespace
