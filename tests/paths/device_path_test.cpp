// Device path conversion over a made-up volume table.
#include "paths/device_path.h"

#include "common/exceptions.h"

#include <platform/testing_shell.h>
#include <platform/testing_volumes.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace ozm::paths;

// Checks how NT device paths become drive, UNC, volume GUID and GLOBALROOT paths, using a fixed
// volume table so that no result depends on the machine's own disks. The fixture installs three
// volumes and a Windows folder before each test and takes them away afterwards. One test walks a
// table of inputs that must convert, and the other goes through failures and looks at the thrown
// error. The failure test changes the platform state as it goes along, so the order of its later
// steps matters.
const std::wstring kSystem = L"\\\\?\\Volume{11111111-0000-0000-0000-000000000001}\\";
const std::wstring kData = L"\\\\?\\Volume{22222222-0000-0000-0000-000000000002}\\";
const std::wstring kBare = L"\\\\?\\Volume{33333333-0000-0000-0000-000000000003}\\";

class DevicePathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ozm::platform::testing::set_volume_table({
            {kSystem, L"\\Device\\HarddiskVolume3", {L"C:\\"}},
            {kData, L"\\Device\\HarddiskVolume12", {L"D:\\", L"C:\\mnt\\data\\"}},
            {kBare, L"\\Device\\HarddiskVolume1", {}},
        });
        ozm::platform::testing::set_windows_directory(L"C:\\Windows");
    }
    void TearDown() override {
        ozm::platform::testing::use_real_volumes();
        ozm::platform::testing::set_windows_directory({});
    }
};

TEST_F(DevicePathTest, ConversionsOfEveryForm) {
    struct row {
        const wchar_t* in;
        std::wstring out;
    };
    const row rows[] = {
        {L"\\Device\\Mup\\srv\\share\\x.exe", L"\\\\srv\\share\\x.exe"},
        {L"\\DEVICE\\MUP\\srv\\x",
         L"\\DEVICE\\MUP\\srv\\x"},  // prefix matched, exact replace missed
        {L"\\Device\\LanmanRedirector\\srv\\share\\y.dll", L"\\\\srv\\share\\y.dll"},
        {L"\\SystemRoot\\System32\\a.dll", L"C:\\Windows\\System32\\a.dll"},
        {L"\\Device\\HarddiskVolume3\\Program Files\\x.exe", L"C:\\Program Files\\x.exe"},
        // "...Volume1\" is not a prefix of "...Volume12\": the separator is part of the test.
        {L"\\Device\\HarddiskVolume12\\a\\b", L"D:\\a\\b"},
        {L"\\Device\\HarddiskVolume1\\boot\\x", kBare + L"boot\\x"},
        {L"\\Device\\CdRom0\\setup.exe", L"\\\\.\\GLOBALROOT\\Device\\CdRom0\\setup.exe"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::filesystem::path(r.in).string());
        // An unexpected error becomes a failure of its own row, so the rows after it still run.
        try {
            EXPECT_EQ(NtPathToWin32Path(r.in), r.out);
        } catch (const ozm::exceptions::error& e) {
            ADD_FAILURE() << e.code() << " " << e.what();
        }
    }
}

TEST_F(DevicePathTest, Failures) {
    try {
        NtPathToWin32Path(L"");
        // FAIL returns from the test body, so a call that does not throw ends the test here and
        // the later steps are skipped.
        FAIL();
    } catch (const ozm::exceptions::error& e) {
        EXPECT_EQ(e.code(), ERROR_INVALID_PARAMETER);
        EXPECT_STREQ(e.what(), "");
    }
    try {
        // This function has no GLOBALROOT fallback: the CdRom0 device that NtPathToWin32Path
        // converts in the test above is refused here.
        NtPathToVolumeGuidPath(L"\\Device\\CdRom0\\x");
        FAIL();
    } catch (const ozm::exceptions::error& e) {
        EXPECT_EQ(e.code(), ERROR_PATH_NOT_FOUND);
        EXPECT_STREQ(e.what(),
                     "Unable to convert NT path '\\Device\\CdRom0\\x' to a volume GUID path!");
    }
    // A device prefix in other letter case passes the prefix test but is not replaced, so the
    // volume step sees no volume name.
    try {
        NtPathToWin32Path(L"\\device\\harddiskvolume3\\x");
        FAIL();
    } catch (const ozm::exceptions::error& e) {
        EXPECT_EQ(e.code(), ERROR_INVALID_NAME);
        EXPECT_STREQ(e.what(), "Unable to retrieve volume paths for volume '\\device\\'!");
    }
    // A search failing midway propagates with its own code.
    ozm::platform::testing::fail_volume_search_after(1, ERROR_ACCESS_DENIED);
    try {
        NtPathToWin32Path(L"\\Device\\CdRom0\\x");
        FAIL();
    } catch (const ozm::exceptions::error& e) {
        EXPECT_EQ(e.code(), ERROR_ACCESS_DENIED);
    }
    // With 0 the search fails before it yields a volume, so even a path on HarddiskVolume3, the
    // first row of the table, cannot be resolved.
    ozm::platform::testing::fail_volume_search_after(0, ERROR_ACCESS_DENIED);
    try {
        NtPathToWin32Path(L"\\Device\\HarddiskVolume3\\x");
        FAIL();
    } catch (const ozm::exceptions::error& e) {
        EXPECT_EQ(e.code(), ERROR_ACCESS_DENIED);
        EXPECT_STREQ(e.what(), "Unable to enumerate volumes!");
    }
    ozm::platform::testing::set_windows_directory({});
    try {
        NtPathToWin32Path(L"\\SystemRoot\\x.dll");  // no Windows folder: its error, not GLOBALROOT
        FAIL();
    } catch (const ozm::exceptions::error& e) {
        EXPECT_EQ(e.code(), ERROR_FILE_NOT_FOUND);
    }
    // The name is well formed but is not in the table. Only the error type is checked, not its
    // code.
    EXPECT_THROW(
        VolumeGuidPathToDrivePath(L"\\\\?\\Volume{99999999-0000-0000-0000-000000000009}\\x"),
        ozm::exceptions::error);
}

}  // namespace
