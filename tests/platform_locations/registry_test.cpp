// The registry over real registry files in a temporary registry folder.
#include <windows.h>

#include <platform/testing_registry.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace {

// Runs registry opens and queries against .reg text that each test writes to its own temporary
// folder. The fixture points the registry at that folder before a test and detaches it afterwards.
// Machine keys come from machine.reg and current-user keys from user.reg. A changed file is
// noticed when a key is opened, so a test writes first and opens afterwards. Most checks go
// through query, which opens, reads and closes in one step.
const std::string kHeader = "Windows Registry Editor Version 5.00\r\n\r\n";

// dir_ is a member, so the folder exists before SetUp and is removed only after TearDown has
// detached the registry from it.
class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override { ozm::platform::testing::set_registry_folder(dir_.str()); }
    void TearDown() override { ozm::platform::testing::set_registry_folder({}); }

    // The header is put in front, so a body can start directly with its key line. Tests that need
    // another header or encoding write the file themselves.
    void machine(const std::string& body, const std::string& header = kHeader) {
        dir_.write("machine.reg", header + body);
    }

    struct value {
        // ERROR_SUCCESS is 0, so a value that was never filled in cannot pass for a successful
        // read.
        LSTATUS status = -1;
        DWORD type = 0;
        std::vector<BYTE> data;
    };

    // A failed open returns at once with its status and no data, so callers see a missing key and
    // a missing value through the same field. extra adds access bits such as KEY_WOW64_32KEY to
    // the open.
    static value query(HKEY root, const wchar_t* subkey, const wchar_t* name, REGSAM extra = 0) {
        value v;
        HKEY key = nullptr;
        v.status = RegOpenKeyExW(root, subkey, 0, KEY_QUERY_VALUE | extra, &key);
        if (v.status != ERROR_SUCCESS) {
            return v;
        }
        DWORD size = 0;
        // With no data buffer this call reports only the type and the size in bytes, which sizes
        // the vector for the second call.
        v.status = RegQueryValueExW(key, name, nullptr, &v.type, nullptr, &size);
        if (v.status == ERROR_SUCCESS) {
            v.data.resize(size);
            v.status = RegQueryValueExW(key, name, nullptr, &v.type, v.data.data(), &size);
            // Trims the vector to the byte count that the read itself reported.
            v.data.resize(size);
        }
        // Reached whether or not the value was found, so every key opened here is closed again.
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
        return v;
    }

    // Gives the bytes a string value should have in memory, in units of WCHAR and not of the
    // file's encoding. With a four-byte WCHAR, L"a" and its terminator make 8 bytes.
    static std::vector<BYTE> wide_bytes(const std::wstring& text, bool terminator = true) {
        std::vector<BYTE> out(reinterpret_cast<const BYTE*>(text.data()),
                              reinterpret_cast<const BYTE*>(text.data() + text.size()));
        if (terminator) {
            out.resize(out.size() + sizeof(WCHAR), 0);
        }
        return out;
    }

    temp_folder dir_{"ozm registry"};
};

TEST_F(RegistryTest, ValueFormsAreReadAsTheirTypes) {
    // Text written as hex holds UTF-16 units, low byte first: 25,00 is "%". It is expected back as
    // WCHAR text, so the pair 3d,d8,00,de comes back as the single character U+1F600. The "Long"
    // value goes on after its backslash across a comment and a blank line. "Build" is assigned
    // twice, the second time with only two digits.
    machine(
        "; a comment line\r\n"
        "# another comment line\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Acme\\Widget]\r\n"
        "@=\"default text\"\r\n"
        "\"InstallDir\"=\"C:\\\\Program Files\\\\Acme\" ; trailing comment\r\n"
        "\"Quote\"=\"say \\\"hi\\\"\"\r\n"
        "\"Hash;Inside\"=\"a;b#c\"\r\n"
        "\"Build\"=dword:0000002a\r\n"
        "\"Blob\"=hex:01,02,0a,ff\r\n"
        "\"Path\"=hex(2):25,00,50,00,41,00,54,00,48,00,25,00,00,00\r\n"
        "\"List\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
        "\"Big\"=hex(b):00,00,00,00,01,00,00,00\r\n"
        "\"Long\"=hex:00,01,02,03,\\\r\n"
        "  ; a comment between continuation lines\r\n"
        "\r\n"
        "  04,05\r\n"
        "\"Empty\"=\"\"\r\n"
        "\"Odd\"=hex(1):41,00,42\r\n"
        "\"Unicode\"=hex(1):e9,00,3d,d8,00,de,00,00\r\n"
        "\"Build\"=dword:2B\r\n");
    const wchar_t* key = L"SOFTWARE\\Acme\\Widget";
    struct row {
        const wchar_t* name;
        DWORD type;
        std::vector<BYTE> data;
    };
    // A null name asks for the default value, written as @ in the file. The number in hex(...) is
    // the type in hexadecimal, so hex(b) gives type 11. The "List" row has four units plus the
    // terminator, matching the ten bytes in the file.
    const std::vector<row> rows = {
        {nullptr, REG_SZ, wide_bytes(L"default text")},
        {L"InstallDir", REG_SZ, wide_bytes(L"C:\\Program Files\\Acme")},
        {L"Quote", REG_SZ, wide_bytes(L"say \"hi\"")},
        {L"Hash;Inside", REG_SZ, wide_bytes(L"a;b#c")},
        {L"Build", REG_DWORD, {0x2B, 0, 0, 0}},  // the later assignment wins
        {L"Blob", REG_BINARY, {0x01, 0x02, 0x0A, 0xFF}},
        {L"Path", REG_EXPAND_SZ, wide_bytes(L"%PATH%")},
        {L"List", REG_MULTI_SZ, wide_bytes(std::wstring(L"a\0b\0", 4))},
        {L"Big", 11, {0, 0, 0, 0, 1, 0, 0, 0}},
        {L"Long", REG_BINARY, {0, 1, 2, 3, 4, 5}},
        {L"Empty", REG_SZ, wide_bytes(L"")},
        // An odd count keeps its unpaired byte, so the size stays odd.
        {L"Odd", REG_SZ,
         [] {
             // 41,00 is one complete unit and becomes a whole WCHAR; the left-over 42 follows as a
             // single byte. No terminator is added, so the size is sizeof(WCHAR) + 1.
             auto v = wide_bytes(L"A", false);
             v.push_back(0x42);
             return v;
         }()},
        {L"Unicode", REG_SZ, wide_bytes(L"\u00e9\U0001F600")},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name != nullptr ? std::filesystem::path(r.name).string() : "(default)");
        const value v = query(HKEY_LOCAL_MACHINE, key, r.name);
        ASSERT_EQ(v.status, ERROR_SUCCESS);
        EXPECT_EQ(v.type, r.type);
        EXPECT_EQ(v.data, r.data);
    }
    // The odd byte count and the repeated assignment are accepted forms and must not be reported
    // as problems.
    EXPECT_TRUE(ozm::platform::testing::registry_problems().empty());
}

TEST_F(RegistryTest, KeysAndNamesIgnoreCaseAndFilesApplyInOrder) {
    // Lines apply from top to bottom. The second section reaches the same key despite its
    // different case, replaces "Name" and deletes "Gone" with "=-". A section that starts with a
    // minus sign removes the key with its children and leaves no key current, so the value line
    // after it has nowhere to go.
    machine(
        "[HKEY_LOCAL_MACHINE\\Software\\Vendor\\App]\r\n"
        "\"Name\"=\"first\"\r\n"
        "\"Gone\"=\"x\"\r\n"
        "[hkey_local_machine\\SOFTWARE\\VENDOR\\APP]\r\n"
        "\"NAME\"=\"second\"\r\n"
        "\"Gone\"=-\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Old\\Child]\r\n"
        "\"x\"=\"y\"\r\n"
        "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Old]\r\n"
        "\"orphan\"=\"dropped: no current key\"\r\n");
    value v = query(HKEY_LOCAL_MACHINE, L"software\\vendor\\app", L"name");
    ASSERT_EQ(v.status, ERROR_SUCCESS);
    EXPECT_EQ(v.data, wide_bytes(L"second"));
    EXPECT_EQ(query(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vendor\\App", L"Gone").status,
              ERROR_FILE_NOT_FOUND);
    // The child was never named in a deletion; it went with its parent.
    EXPECT_EQ(query(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vendor\\Old\\Child", L"x").status,
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(query(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Nobody", L"x").status, ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, RelativeOpensAndTheCurrentUserFile) {
    machine("[HKEY_LOCAL_MACHINE\\SOFTWARE\\A\\B]\r\n\"v\"=\"machine\"\r\n");
    dir_.write("user.reg", kHeader + "[HKEY_CURRENT_USER\\Software\\A]\r\n\"v\"=\"user\"\r\n");
    HKEY a = nullptr;
    HKEY b = nullptr;
    // The file names only A\B, so this open shows that a parent key exists without a section of
    // its own. The next one resolves "B" relative to the handle, not to the root.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\A", 0, KEY_READ, &a), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExW(a, L"B", 0, KEY_READ, &b), ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(b, L"v", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    // "machine" has 7 characters, and the terminator makes 8.
    EXPECT_EQ(size, 8 * sizeof(WCHAR));
    EXPECT_EQ(RegCloseKey(b), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(a), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(a), ERROR_INVALID_HANDLE);  // closed already
    // Both files define a value "v", so the answer shows which file serves this root.
    EXPECT_EQ(query(HKEY_CURRENT_USER, L"Software\\A", L"v").data, wide_bytes(L"user"));
    HKEY w = nullptr;
    // The key exists, so the refusal comes from asking for write access.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\A", 0, KEY_SET_VALUE, &w),
              ERROR_ACCESS_DENIED);
}

// With KEY_WOW64_32KEY, SOFTWARE\Vendor\Both is looked up under SOFTWARE\WOW6432Node first and
// gives "32"; without the flag it gives "64". SharedOnly has no copy there, so the lookup falls
// back to the ordinary key. Its lower-case "software" shows that the redirection ignores case as
// well.
TEST_F(RegistryTest, The32BitViewReadsWow6432NodeFirst) {
    machine(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Both]\r\n\"v\"=\"64\"\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Vendor\\Both]\r\n\"v\"=\"32\"\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\SharedOnly]\r\n\"v\"=\"shared\"\r\n");
    EXPECT_EQ(query(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vendor\\Both", L"v").data, wide_bytes(L"64"));
    EXPECT_EQ(query(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vendor\\Both", L"v", KEY_WOW64_32KEY).data,
              wide_bytes(L"32"));
    EXPECT_EQ(
        query(HKEY_LOCAL_MACHINE, L"software\\Vendor\\SharedOnly", L"v", KEY_WOW64_32KEY).data,
        wide_bytes(L"shared"));
}

TEST_F(RegistryTest, SizeQueriesAndSmallBuffers) {
    machine("[HKEY_LOCAL_MACHINE\\SOFTWARE\\S]\r\n\"v\"=\"abcd\"\r\n");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\S", 0, KEY_QUERY_VALUE, &key),
              ERROR_SUCCESS);
    DWORD type = 0;
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key, L"v", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 5 * sizeof(WCHAR));
    // One byte short of the five units of "abcd" and its terminator, which is enough to make the
    // read fail.
    std::vector<BYTE> small(size - 1);
    DWORD small_size = static_cast<DWORD>(small.size());
    EXPECT_EQ(RegQueryValueExW(key, L"v", nullptr, &type, small.data(), &small_size),
              ERROR_MORE_DATA);
    // The failed read replaces the capacity passed in with the size needed, so a caller can
    // allocate and try again.
    EXPECT_EQ(small_size, size);
    // A data buffer without a size pointer is refused, as its capacity would be unknown.
    EXPECT_EQ(RegQueryValueExW(key, L"v", nullptr, &type, small.data(), nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExW(key, L"none", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(RegistryTest, DamagedFilesFailClearlyAndNeverTakeOtherKeysDown) {
    struct row {
        const char* name;
        std::string file;
        const wchar_t* key;
        LSTATUS expected;
    };
    // Has no header, so a row can join it to any header or place it before or after damaged text.
    const std::string good = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Good]\r\n\"v\"=\"ok\"\r\n";
    // A header that is not recognised makes the whole file fail, so even the good key gives 1009.
    // Damage inside a section stays with that key: the two "unclosed string" rows use the same
    // file, and only the Bad key fails. A later version counts as a readable file with no keys,
    // which gives ERROR_FILE_NOT_FOUND and not 1009. The binary row passes its length because its
    // zeros would otherwise cut the text short.
    const std::vector<row> rows = {
        {"no header", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Good]\r\n\"v\"=\"ok\"\r\n", L"SOFTWARE\\Good",
         1009},
        {"lower-case header", "regedit4\r\n" + good, L"SOFTWARE\\Good", 1009},
        {"empty file", "", L"SOFTWARE\\Good", 1009},
        {"binary junk", std::string("\x00\xff\x13\x37\x00", 5), L"SOFTWARE\\Good", 1009},
        {"unclosed string",
         kHeader + good + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bad]\r\n\"v\"=\"open\r\n",
         L"SOFTWARE\\Bad", 1009},
        {"unclosed string, other key",
         kHeader + good + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bad]\r\n\"v\"=\"open\r\n",
         L"SOFTWARE\\Good", ERROR_SUCCESS},
        {"dword of nine digits",
         kHeader + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bad]\r\n\"d\"=dword:123456789\r\n",
         L"SOFTWARE\\Bad", 1009},
        {"byte split over lines",
         kHeader + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bad]\r\n\"h\"=hex:01,0\\\r\n  2\r\n",
         L"SOFTWARE\\Bad", 1009},
        {"comma moved to the next line",
         kHeader + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bad]\r\n\"h\"=hex:01,02\\\r\n  ,03\r\n",
         L"SOFTWARE\\Bad", 1009},
        {"hash comment after data",
         kHeader + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bad]\r\n\"d\"=dword:1 #c\r\n", L"SOFTWARE\\Bad",
         1009},
        {"unknown root", kHeader + "[HKEY_NOWHERE\\SOFTWARE\\Good]\r\n\"v\"=\"ok\"\r\n" + good,
         L"SOFTWARE\\Good", ERROR_SUCCESS},
        {"key deeper than 512 levels",
         [&] {
             // Builds a path of 600 levels, beyond the 512 in the row's name. The good key that
             // follows must still open, so the parser has to skip this section and carry on.
             std::string deep = kHeader + "[HKEY_LOCAL_MACHINE";
             for (int i = 0; i < 600; ++i)
                 deep += "\\k";
             return deep + "]\r\n\"v\"=\"x\"\r\n" + good;
         }(),
         L"SOFTWARE\\Good", ERROR_SUCCESS},
        {"REGEDIT4 accepted", "REGEDIT4\r\n" + good, L"SOFTWARE\\Good", ERROR_SUCCESS},
        {"later version imports nothing", "REGEDIT5\r\n" + good, L"SOFTWARE\\Good",
         ERROR_FILE_NOT_FOUND},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        dir_.write("machine.reg", r.file);
        ozm::platform::testing::set_registry_folder(dir_.str());  // rows may share size and time
        HKEY key = nullptr;
        // Damage already shows at the open, before any value is asked for.
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, r.key, 0, KEY_QUERY_VALUE, &key), r.expected);
        if (key != nullptr) {
            RegCloseKey(key);
        }
        // A failure with 1009 must also leave an entry in the problem list, so the cause can be
        // found.
        if (r.expected == 1009) {
            EXPECT_FALSE(ozm::platform::testing::registry_problems().empty());
        }
    }
}

TEST_F(RegistryTest, Utf16FilesAndChangesOnDisk) {
    const std::u16string text =
        u"Windows Registry Editor Version 5.00\r\n\r\n"
        u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\U]\r\n\"v\"=\"\u00e9t\u00e9\"\r\n";
    // FF FE is the byte order mark for little-endian UTF-16. The loop writes each unit in that
    // order, low byte first: U+00E9 becomes E9 00.
    std::string bytes = "\xff\xfe";
    for (const char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    dir_.write("machine.reg", bytes);
    EXPECT_EQ(query(HKEY_LOCAL_MACHINE, L"SOFTWARE\\U", L"v").data, wide_bytes(L"\u00e9t\u00e9"));
    // A rewritten file is read again on the next open.
    machine("[HKEY_LOCAL_MACHINE\\SOFTWARE\\U]\r\n\"v\"=\"changed, and longer\"\r\n");
    EXPECT_EQ(query(HKEY_LOCAL_MACHINE, L"SOFTWARE\\U", L"v").data,
              wide_bytes(L"changed, and longer"));
    // With the file gone, the next open must find no key and not answer from what was read before.
    std::filesystem::remove(dir_.path() / "machine.reg");
    EXPECT_EQ(query(HKEY_LOCAL_MACHINE, L"SOFTWARE\\U", L"v").status, ERROR_FILE_NOT_FOUND);
}

// The handle keeps the content it was opened on. The second file no longer has K, and the query
// for Other makes the registry load it, yet the old handle still reports "before": 6 characters
// and the terminator make 7.
TEST_F(RegistryTest, AnOpenKeyOutlivesAReload) {
    machine("[HKEY_LOCAL_MACHINE\\SOFTWARE\\K]\r\n\"v\"=\"before\"\r\n");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\K", 0, KEY_QUERY_VALUE, &key),
              ERROR_SUCCESS);
    machine("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n\"v\"=\"after, a different size\"\r\n");
    // This open is what triggers the reload; without it the check below would prove nothing.
    EXPECT_EQ(query(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Other", L"v").status,
              ERROR_SUCCESS);  // reloads
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key, L"v", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 7 * sizeof(WCHAR));
    RegCloseKey(key);
}

}  // namespace

namespace {

TEST_F(RegistryTest, Regedit4StringsAreSingleBytes) {
    // Under REGEDIT4 the bytes of hex(2) are single characters, not UTF-16 pairs: the seven bytes
    // 25 to 00 are "%PATH%" and its terminator. The lone E9 in "Latin" is not valid UTF-8 and
    // stands for U+00E9.
    dir_.write("machine.reg",
               "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Old]\r\n"
               "\"Path\"=hex(2):25,50,41,54,48,25,00\r\n\"Latin\"=\"caf\xe9\"\r\n");
    ozm::platform::testing::set_registry_folder(dir_.str());
    const value path = query(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Old", L"Path");
    EXPECT_EQ(path.type, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_EQ(path.data, wide_bytes(L"%PATH%"));
    // Not UTF-8: the file is read as single-byte text.
    EXPECT_EQ(query(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Old", L"Latin").data, wide_bytes(L"caf\u00e9"));
}

}  // namespace
