// The detection test fixture.
#include "detection_fixture.h"

#include <platform/testing_registry.h>

#include <cstdlib>
#include <filesystem>

namespace {

// install indexes this table with row - 1 and no range check, so a row must lie between 1 and 11,
// and the order here must follow the rows: row 4 is ZEM\\Sweeper.
const char* const kSubkeys[] = {
    "Tarvo Labs\\Tarvo",     "ZEM\\Sentinel",  "Tarvo Labs\\Sweeper",  "ZEM\\Sweeper",
    "Tarvo Labs\\Waybrowse", "ZEM\\Waybrowse", "Tarvo Labs\\Tunnelon", "ZEM\\Tunnel Guard",
    "Tarvo Labs\\Speedkit",  "ZEM\\SpeedKit",  "Lumora\\Kovo Tunnel",
};

// In quoted .reg text a backslash or quote needs a backslash before it, so D:\a is written as
// D:\\a.
std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out;
}

// REG_EXPAND_SZ data: UTF-16LE bytes with the terminator, as hex.
std::string expand_hex(const std::string& text) {
    static const char* digits = "0123456789abcdef";
    std::string out = "hex(2):";
    // The appended NUL is encoded like any other character, and each byte gets a zero high byte,
    // which yields correct UTF-16 for ASCII text only. "A" becomes hex(2):41,00,00,00.
    for (const char c : text + '\0') {
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 15];
        out += ",00,";
    }
    out.pop_back();
    return out;
}

}  // namespace

void DetectionTest::SetUp() {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    install({});
}

void DetectionTest::TearDown() {
    // Runs before the registry_ member is destroyed, so the registry setting does not outlast the
    // directory it points to.
    ozm::platform::testing::set_registry_folder({});
}

void DetectionTest::install(const std::vector<installation>& installations) {
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
    for (const auto& i : installations) {
        text += std::string("[HKEY_LOCAL_MACHINE\\SOFTWARE\\") + (i.wow ? "WOW6432Node\\" : "") +
                kSubkeys[i.row - 1] + "]\r\n";
        text += "\"ProgramFolder\"=\"" + escaped(i.program_folder) + "\"\r\n";
        if (i.data) {
            text += "\"DataFolder\"=" +
                    (i.expand ? expand_hex(*i.data) : "\"" + escaped(*i.data) + "\"") + "\r\n";
        }
    }
    // write truncates the file, so a second install replaces the earlier installations instead of
    // adding to them.
    registry_.write("machine.reg", text);
    ozm::platform::testing::set_registry_folder(registry_.str());
}

// With the threadsafe style the child is this executable started again, running the test from its
// beginning up to this statement. It therefore has its own registry_ folder and repeats the
// install calls before it. std::_Exit skips destructors and need not flush stdio, hence the
// explicit flush and removal. Failures reach the parent only through the exit code.
void DetectionTest::in_fresh_process(const std::function<void()>& scenario) {
    EXPECT_EXIT(
        {
            scenario();
            std::fflush(stdout);
            std::error_code ignored;
            std::filesystem::remove_all(registry_.path(), ignored);  // the child's own folder
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

std::string DetectionTest::exe_path() {
    return std::filesystem::canonical("/proc/self/exe").string();
}

std::string DetectionTest::exe_folder_upper() {
    std::string folder = std::filesystem::path(exe_path()).parent_path().string() + "/";
    // Only ASCII letters change, so /opt/t/run gives /OPT/T/, which matches the real path only
    // when letter case is ignored.
    for (char& c : folder) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return folder;
}

std::wstring DetectionTest::wide(const std::string& utf8) {
    return std::filesystem::path(utf8).wstring();
}
