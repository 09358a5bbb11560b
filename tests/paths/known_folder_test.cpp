// Known folders: the shell answer, and the fallbacks when the shell fails.
#include "paths/known_folder.h"

#include "common/exceptions.h"

#include <shlobj.h>

#include <platform/testing_registry.h>
#include <platform/testing_shell.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "temp_folder.h"

namespace {

using ozm::paths::GetKnownFolderPath;

// Checks the order in which the sources of a known folder are asked: the shell first, then for
// user folders the Shell Folders registry key, then the environment. The fixture points the
// registry at a temporary folder and clears APPDATA and LOCALAPPDATA, so settings of the machine
// cannot answer by accident. Tests make the shell fail for one folder id and then supply or remove
// the fallbacks one at a time.
class KnownFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ozm::platform::testing::set_registry_folder(dir_.str());
        ::unsetenv("APPDATA");
        ::unsetenv("LOCALAPPDATA");
    }
    void TearDown() override {
        ozm::platform::testing::set_registry_folder({});
        ozm::platform::testing::reset_known_folders();
        ozm::platform::testing::set_windows_directory({});
    }
    // Writes a registry file with a single Shell Folders key under the given root, then sets the
    // registry folder again so that later lookups work from the new text. An empty values argument
    // leaves the key without values.
    void shell_folders(const std::string& file, const std::string& root,
                       const std::string& values) {
        dir_.write(
            file,
            "Windows Registry Editor Version 5.00\r\n\r\n[" + root +
                "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders]\r\n" +
                values);
        ozm::platform::testing::set_registry_folder(dir_.str());
    }
    // Returns 0 when the lookup succeeds, so an expected nonzero code also proves that it threw.
    // The message is filled only on failure.
    static std::int32_t error_code(int id, std::string* message = nullptr) {
        try {
            GetKnownFolderPath(id);
        } catch (const ozm::exceptions::error& e) {
            if (message != nullptr) {
                *message = e.what();
            }
            return e.code();
        }
        return 0;
    }

    temp_folder dir_{"ozm kf"};
};

TEST_F(KnownFolderTest, TheShellAnswersFirst) {
    EXPECT_EQ(GetKnownFolderPath(CSIDL_COMMON_APPDATA), L"/var/lib");
    ozm::platform::testing::set_known_folder(CSIDL_APPDATA, L"/shell/appdata");
    EXPECT_EQ(GetKnownFolderPath(CSIDL_APPDATA | CSIDL_FLAG_CREATE), L"/shell/appdata");
}

TEST_F(KnownFolderTest, UserFoldersFallBackToTheRegistryThenTheEnvironment) {
    ozm::platform::testing::fail_known_folder(CSIDL_APPDATA, E_FAIL);
    ozm::platform::testing::fail_known_folder(CSIDL_LOCAL_APPDATA, E_FAIL);
    shell_folders("user.reg", "HKEY_CURRENT_USER", "\"AppData\"=\"/reg/appdata\"\r\n");
    EXPECT_EQ(GetKnownFolderPath(CSIDL_APPDATA | CSIDL_FLAG_CREATE), L"/reg/appdata");

    ::setenv("LOCALAPPDATA", "/env/local", 1);
    EXPECT_EQ(GetKnownFolderPath(CSIDL_LOCAL_APPDATA), L"/env/local");

    // The key loses its value and APPDATA is still unset, so no source is left to answer.
    shell_folders("user.reg", "HKEY_CURRENT_USER", "");
    std::string message;
    EXPECT_EQ(error_code(CSIDL_APPDATA | CSIDL_FLAG_CREATE, &message), ERROR_PATH_NOT_FOUND);
    // The number is the raw argument, flag included: CSIDL_APPDATA is 26 and CSIDL_FLAG_CREATE is
    // 32768, which add up to 32794.
    EXPECT_EQ(message, "Unable to retrieve a path of the known folder (32794)!");
    ::setenv("APPDATA", std::string(300, 'x').c_str(), 1);
    EXPECT_EQ(error_code(CSIDL_APPDATA), ERROR_MORE_DATA);  // does not fit: refused, not cut
}

TEST_F(KnownFolderTest, CommonAndWindowsFoldersAndOthers) {
    ozm::platform::testing::fail_known_folder(CSIDL_COMMON_APPDATA, E_FAIL);
    EXPECT_EQ(error_code(CSIDL_COMMON_APPDATA), ERROR_FILE_NOT_FOUND);  // the reader's outcome
    shell_folders("machine.reg", "HKEY_LOCAL_MACHINE", "\"Common AppData\"=\"/reg/common\"\r\n");
    EXPECT_EQ(GetKnownFolderPath(CSIDL_COMMON_APPDATA), L"/reg/common");

    // No Windows directory is set at this point, so the lookup fails until the next step supplies
    // one.
    EXPECT_EQ(error_code(CSIDL_WINDOWS), ERROR_FILE_NOT_FOUND);
    ozm::platform::testing::set_windows_directory(L"/opt/windows");
    EXPECT_EQ(GetKnownFolderPath(CSIDL_WINDOWS), L"/opt/windows");

    // E_INVALIDARG has its top bit set, so as a signed 32-bit code it is negative and needs the
    // cast to compare.
    EXPECT_EQ(error_code(0x7F), static_cast<std::int32_t>(E_INVALIDARG));
}

}  // namespace
