// The version image of a module, found from its handle; the image of this executable was
// generated at build time from test_version.txt.
#include <windows.h>

#include <platform/version_resource.h>

#include "version_image.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace {

std::vector<BYTE> expected_image() {
    std::ifstream in(TEST_VERSION_DESCRIPTION);
    std::ostringstream text;
    text << in.rdbuf();
    const auto description = ozm::version::parse_version_description(text.str());
    return ozm::version::build_pe_image(ozm::version::build_version_info(description),
                                        description.language);
}

TEST(VersionImage, TheExecutableCarriesTheImageOfItsDescription) {
    const BYTE* image = nullptr;
    SIZE_T size = 0;
    ASSERT_TRUE(ozm_find_version_image(nullptr, &image, &size));
    EXPECT_EQ(std::vector<BYTE>(image, image + size), expected_image());
    // Any address inside the executable names the same module.
    const BYTE* again = nullptr;
    ASSERT_TRUE(ozm_find_version_image(reinterpret_cast<HMODULE>(&expected_image), &again, &size));
    EXPECT_EQ(again, image);
}

TEST(VersionImage, ModulesWithoutAnImageAndAddressesOutsideModules) {
    const BYTE* image = nullptr;
    SIZE_T size = 0;
    // The platform library itself carries no version image.
    EXPECT_FALSE(ozm_find_version_image(reinterpret_cast<HMODULE>(&RegOpenKeyExW), &image, &size));
    EXPECT_EQ(GetLastError(), 1813u);
    int on_the_stack = 0;
    EXPECT_FALSE(ozm_find_version_image(reinterpret_cast<HMODULE>(&on_the_stack), &image, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(VersionImage, TheBuilderWritesTheLayoutOfResourceCompilers) {
    // A description with CompanyName "Acme" and ProductName "Widget" gives the 242-byte tree of
    // the resource compilers when VarFileInfo is left out, and 312 bytes with it.
    ozm::version::version_description d;
    d.file_version = {1, 2, 3, 4};
    d.product_version = {1, 2, 3, 4};
    d.strings = {{u"CompanyName", u"Acme"}, {u"ProductName", u"Widget"}};
    auto tree = ozm::version::version_tree(d);
    EXPECT_EQ(ozm::version::serialize(tree).size(), 312u);
    tree.children.pop_back();
    const auto bytes = ozm::version::serialize(tree);
    ASSERT_EQ(bytes.size(), 242u);
    EXPECT_EQ(bytes[0x5C], 0x96);  // StringFileInfo length 150
    EXPECT_EQ(bytes[0x98], 0x2A);  // CompanyName string length 42
    EXPECT_EQ(bytes[0x9A], 5);     // its value length counts the terminator
    EXPECT_EQ(bytes[0xB8], 'A');   // the value after the aligned key

    EXPECT_THROW(ozm::version::parse_version_description("FILEVERSION=1.2.3\n"),
                 std::runtime_error);
    EXPECT_THROW(ozm::version::parse_version_description("no equals sign\n"), std::runtime_error);
    EXPECT_THROW(ozm::version::parse_version_description("UNKNOWN=1\n"), std::runtime_error);
}

}  // namespace
