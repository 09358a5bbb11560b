// Module paths for real: this executable, and a copy of a small program in a folder whose name
// has a space.
#include "paths/module_path.h"

#include "common/exceptions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "temp_folder.h"

namespace {

// Checks module path lookup against real files: the running test program, an address that belongs
// to no image, and a copied probe program run as a child process. Expected paths come from
// canonical file system paths rather than from the functions under test.
TEST(ModulePath, TheProcessImageIsItsAbsolutePath) {
    const std::wstring exe = std::filesystem::canonical("/proc/self/exe").wstring();
    EXPECT_EQ(ozm::paths::GetModulePath(nullptr), exe);
    EXPECT_EQ(ozm::paths::GetModulePath(GetModuleHandleW(nullptr)), exe);
    EXPECT_EQ(ozm::paths::GetOwnModulePath(), exe);  // the library is linked into the executable
}

TEST(ModulePath, AHandleThatIsNoImageFailsWithoutTheFallback) {
    int on_the_stack = 0;
    try {
        // A stack address is readable memory but lies in no loaded image.
        ozm::paths::GetModulePath(reinterpret_cast<HMODULE>(&on_the_stack));
        FAIL();
    } catch (const ozm::exceptions::error& e) {
        EXPECT_STREQ(e.what(), "Unable to retrieve the path of the module!");
        EXPECT_EQ(e.code(), ERROR_UNEXP_NET_ERR);
    }
}

TEST(ModulePath, AProgramInAFolderWithASpace) {
    temp_folder dir("ozm module path");
    const auto copy = dir.path() / "sub folder" / "probe copy";
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy_file(MODULE_PATH_PROBE, copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    // popen passes the line to a shell, and the quotes keep the spaces from splitting the path.
    const std::string command = "'" + copy.string() + "'";
    std::FILE* out = ::popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    char line[4096];
    std::string text;
    while (std::fgets(line, sizeof line, out) != nullptr) {
        text += line;
    }
    // The probe returns 1 after printing an error, so the collected text explains a nonzero
    // status.
    EXPECT_EQ(::pclose(out), 0) << text;
    const std::string expected = std::filesystem::canonical(copy).string();
    EXPECT_EQ(text, expected + "\n" + expected + "\n");
}

}  // namespace
