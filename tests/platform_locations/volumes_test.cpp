// The volume calls over the real mount table and over the test table, and image names.
#include <windows.h>

#include <psapi.h>

#include <platform/testing_volumes.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using ozm::platform::testing::fake_volume;

// One row of the enumeration. The name keeps its trailing backslash, the device has none, and
// paths is empty for a volume that is mounted nowhere.
struct volume_info {
    std::wstring name;
    std::wstring device;
    std::vector<std::wstring> paths;
};

// Splits a list of NUL-terminated strings that ends with an empty one. Each step skips the string
// and its NUL, so "C:\", NUL, "D:\m\", NUL, NUL gives two entries, and a lone NUL gives none.
// Without that last NUL the walk would run past the buffer.
std::vector<std::wstring> multi_string(const WCHAR* p) {
    std::vector<std::wstring> out;
    while (*p != L'\0') {
        out.emplace_back(p);
        p += out.back().size() + 1;
    }
    return out;
}

// Reads whichever table is in force, the real mounts or the test one. Failed expectations are
// recorded but do not stop the walk, so callers still have to check what they get.
std::vector<volume_info> all_volumes() {
    std::vector<volume_info> out;
    WCHAR name[MAX_PATH];
    HANDLE search = FindFirstVolumeW(name, MAX_PATH);
    if (search == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "FindFirstVolumeW failed: " << GetLastError();
        return out;
    }
    do {
        volume_info v{name, {}, {}};
        // QueryDosDeviceW takes the name without the leading "\\?\" and the trailing backslash: of
        // 49 characters, 4 go in front and 1 behind, which leaves the 44 of "Volume{...}".
        std::wstring query = v.name.substr(4, v.name.size() - 5);
        WCHAR target[MAX_PATH];
        EXPECT_GT(QueryDosDeviceW(query.c_str(), target, MAX_PATH), 0u);
        v.device = target;
        DWORD length = 0;
        // The call without a buffer has to fail and report the length needed. This is expected of
        // a volume without mount points too, as its empty list still takes a terminator.
        EXPECT_FALSE(GetVolumePathNamesForVolumeNameW(name, nullptr, 0, &length));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
        std::vector<WCHAR> paths(length);
        EXPECT_TRUE(GetVolumePathNamesForVolumeNameW(name, paths.data(), length, &length));
        v.paths = multi_string(paths.data());
        out.push_back(v);
    } while (FindNextVolumeW(search, name, MAX_PATH));
    // The loop ends on any failure, so the error code tells the end of the table from a broken
    // search. It is read before FindVolumeClose can change it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindVolumeClose(search));
    return out;
}

// The plain path back from a device-form name, through the volume whose device is its prefix.
std::wstring through_volumes(const std::wstring& device_path) {
    for (const auto& v : all_volumes()) {
        // The added backslash keeps "\Device\LinuxMount1" from matching a path on
        // "\Device\LinuxMount12".
        const std::wstring prefix = v.device + L"\\";
        if (device_path.compare(0, prefix.size(), prefix) == 0 && !v.paths.empty()) {
            return v.paths.front() + device_path.substr(prefix.size());
        }
    }
    return L"<no volume>";
}

TEST(Volumes, EveryMountIsAVolumeWithItsDeviceAndMountPoint) {
    const auto volumes = all_volumes();
    ASSERT_FALSE(volumes.empty());
    bool root = false;
    for (const auto& v : volumes) {
        SCOPED_TRACE(std::filesystem::path(v.name).string());
        EXPECT_EQ(v.name.rfind(L"\\\\?\\Volume{", 0), 0u);
        EXPECT_EQ(v.name.size(), 49u);
        EXPECT_EQ(v.device.rfind(L"\\Device\\LinuxMount", 0), 0u);
        // Stops the test here, since front() below must not be called on an empty list.
        ASSERT_EQ(v.paths.size(), 1u);
        EXPECT_EQ(v.paths.front().back(), L'/');
        root = root || v.paths.front() == L"/";
    }
    EXPECT_TRUE(root);
    WCHAR small[10];
    EXPECT_EQ(FindFirstVolumeW(small, 10), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
    EXPECT_EQ(QueryDosDeviceW(L"Volume{00000000-0000-0000-0000-000000000000}", small, 10), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(ImageNames, DeviceFormNamesLeadBackToTheFile) {
    const std::wstring exe = std::filesystem::canonical("/proc/self/exe").wstring();
    WCHAR name[4096];
    // The address of a function in this binary lies in the mapping of the executable, so the
    // answer must lead to the same file as /proc/self/exe.
    const DWORD n =
        GetMappedFileNameW(GetCurrentProcess(), reinterpret_cast<LPVOID>(&all_volumes), name, 4096);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(std::wstring(name).size(), n);
    EXPECT_EQ(std::wstring(name).rfind(L"\\Device\\LinuxMount", 0), 0u);
    EXPECT_EQ(through_volumes(name), exe);

    ASSERT_GT(GetProcessImageFileNameW(GetCurrentProcess(), name, 4096), 0u);
    EXPECT_EQ(through_volumes(name), exe);
    const DWORD length = static_cast<DWORD>(std::wstring(name).size());
    EXPECT_EQ(GetProcessImageFileNameW(GetCurrentProcess(), name, length), 0u);  // no room for NUL
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    // Stack memory is backed by no file, so there is no name to return.
    int on_the_stack = 0;
    EXPECT_EQ(GetMappedFileNameW(GetCurrentProcess(), &on_the_stack, name, 4096), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNEXP_NET_ERR));
    EXPECT_EQ(
        GetMappedFileNameW(GetCurrentProcess(), reinterpret_cast<LPVOID>(&all_volumes), name, 0),
        0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Volumes, TheTestTableAndAFailingSearch) {
    ozm::platform::testing::set_volume_table({
        {L"\\\\?\\Volume{11111111-0000-0000-0000-000000000001}\\",
         L"\\Device\\HarddiskVolume3",
         {L"C:\\", L"D:\\m\\"}},
        {L"\\\\?\\Volume{22222222-0000-0000-0000-000000000002}\\",
         L"\\Device\\HarddiskVolume4",
         {}},
    });
    // The second volume has no mount points, which checks the empty list.
    auto volumes = all_volumes();
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_EQ(volumes[0].device, L"\\Device\\HarddiskVolume3");
    EXPECT_EQ(volumes[0].paths, (std::vector<std::wstring>{L"C:\\", L"D:\\m\\"}));
    EXPECT_TRUE(volumes[1].paths.empty());

    // The first find succeeds and the next one fails although the table holds a second volume, so
    // the error cannot be mistaken for the end of the table. The handle still has to be closed.
    ozm::platform::testing::fail_volume_search_after(1, ERROR_ACCESS_DENIED);
    WCHAR name[MAX_PATH];
    HANDLE search = FindFirstVolumeW(name, MAX_PATH);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(FindNextVolumeW(search, name, MAX_PATH));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(FindVolumeClose(search));
    EXPECT_FALSE(FindVolumeClose(nullptr));
    // With a count of 0 even the first find fails, and there is no handle to close.
    ozm::platform::testing::fail_volume_search_after(0, ERROR_ACCESS_DENIED);
    EXPECT_EQ(FindFirstVolumeW(name, MAX_PATH), INVALID_HANDLE_VALUE);
    ozm::platform::testing::use_real_volumes();
    EXPECT_GT(all_volumes().size(), 0u);
}

}  // namespace
