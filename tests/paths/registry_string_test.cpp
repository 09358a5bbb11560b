// ReadRegistryString over registry files in a temporary registry folder.
#include "paths/registry_string.h"

#include <platform/testing_registry.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "temp_folder.h"

namespace {

// Checks ReadRegistryString by its return value, the last error and the output string together.
// The fixture writes a registry file with plain, numeric, malformed and expandable values, plus a
// second key that stands for the 32-bit view. The table test then reads them one at a time,
// starting each read from a known output text and last error, so that a missing change shows up as
// well as a wrong one.
class ReadRegistryStringTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The hex(1) and hex(2) forms give a string and an expandable string as raw bytes, two per
        // character. They allow contents that the quoted form cannot express, such as an odd byte
        // count, an embedded null or a missing terminator.
        dir_.write("machine.reg",
                   "Windows Registry Editor Version 5.00\r\n\r\n"
                   "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test]\r\n"
                   "\"Text\"=\"C:\\\\Folder\"\r\n"
                   "\"Number\"=dword:0000000d\r\n"
                   "\"Odd\"=hex(1):41,00,42,00,43,00,44\r\n"
                   "\"Nul\"=hex(1):61,00,00,00,62,00,00,00\r\n"
                   "\"NoTerminator\"=hex(1):61,00,62,00\r\n"
                   "\"Empty\"=\"\"\r\n"
                   "\"Expand\"=hex(2):25,00,4f,00,5a,00,4d,00,5f,00,52,00,53,00,25,00,2f,00,78,00,"
                   "00,00\r\n"
                   "\"Undefined\"=hex(2):25,00,4e,00,4f,00,50,00,45,00,25,00,00,00\r\n"
                   "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Test]\r\n"
                   "\"Text\"=\"the 32-bit view\"\r\n");
        ozm::platform::testing::set_registry_folder(dir_.str());
        ::setenv("OZM_RS", "expanded value that is longer than its reference", 1);
    }
    void TearDown() override { ozm::platform::testing::set_registry_folder({}); }

    temp_folder dir_{"ozm rs"};
};

TEST_F(ReadRegistryStringTest, OutcomesAndLastError) {
    struct row {
        const wchar_t* subkey;
        const wchar_t* name;
        DWORD flags;
        bool ok;
        DWORD error;
        const wchar_t* text;
    };
    // KEY_WOW64_32KEY sends the same subkey to WOW6432Node. An embedded null ends the text, so Nul
    // reads as a single letter, and a reference to an undefined variable stays as it was written.
    const row rows[] = {
        {L"SOFTWARE\\Test", L"Text", 0, true, 0, L"C:\\Folder"},
        {L"software\\test", L"TEXT", 0, true, 0, L"C:\\Folder"},
        {L"SOFTWARE\\Test", L"Text", KEY_WOW64_32KEY, true, 0, L"the 32-bit view"},
        {L"SOFTWARE\\Test", L"Number", 0, false, ERROR_INVALID_DATA, nullptr},
        {L"SOFTWARE\\Test", L"Odd", 0, false, ERROR_INVALID_DATA, nullptr},  // 7 bytes
        {L"SOFTWARE\\Test", L"Nul", 0, true, 0, L"a"},
        {L"SOFTWARE\\Test", L"NoTerminator", 0, true, 0, L"ab"},
        {L"SOFTWARE\\Test", L"Empty", 0, true, 0, L""},
        {L"SOFTWARE\\Test", L"Expand", 0, true, 0,
         L"expanded value that is longer than its reference/x"},
        {L"SOFTWARE\\Test", L"Undefined", 0, true, 0, L"%NOPE%"},
        {L"SOFTWARE\\Test", L"Missing", 0, false, ERROR_FILE_NOT_FOUND, nullptr},
        {L"SOFTWARE\\Missing", L"Text", 0, false, ERROR_FILE_NOT_FOUND, nullptr},
        {L"", L"Text", 0, false, ERROR_INVALID_PARAMETER, nullptr},
        {nullptr, L"Text", 0, false, ERROR_INVALID_PARAMETER, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // A failed read must leave the caller's string untouched.
        std::wstring out = L"unchanged";
        // No row expects this code, so success has to set the last error to 0 and failure has to
        // set its own.
        SetLastError(12345);
        EXPECT_EQ(
            ozm::paths::ReadRegistryString(HKEY_LOCAL_MACHINE, r.subkey, r.name, out, r.flags),
            r.ok);
        EXPECT_EQ(GetLastError(), r.error);
        EXPECT_EQ(out, r.ok ? r.text : L"unchanged");
    }
    std::wstring out = L"unchanged";
    // The rows all use HKEY_LOCAL_MACHINE, so the null root key is tried separately.
    EXPECT_FALSE(ozm::paths::ReadRegistryString(nullptr, L"SOFTWARE\\Test", L"Text", out, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
