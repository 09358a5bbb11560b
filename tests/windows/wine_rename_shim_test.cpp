// Rename by handle to a bare file name, looked up at run time as the log file output does: the
// file is renamed within its own folder (on Windows by the system, under Wine with the shim).
#include <gtest/gtest.h>

#include <windows.h>
#include <winternl.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using set_information_routine = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG,
                                                 FILE_INFORMATION_CLASS);

// Returns the raw status, so the test can tell a name collision from success. The routine is
// looked up through GetProcAddress on each call because that is the import the shim redirects
// under Wine; a direct import of the routine would go past the shim.
NTSTATUS rename_to(HANDLE file, const std::wstring& name, bool replace) {
    const auto routine = reinterpret_cast<set_information_routine>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"ntdll"), "NtSetInformationFile")));
    if (routine == nullptr) {
        return static_cast<NTSTATUS>(0xC0000139);  // entry point not found
    }
    // The name follows the fixed fields in one block, so the size is the offset of FileName plus
    // the name and its terminating zero. FileNameLength leaves the zero out: "b.txt" takes 12
    // bytes here but is announced as 10.
    std::vector<unsigned char> buffer(offsetof(FILE_RENAME_INFORMATION, FileName) +
                                      (name.size() + 1) * sizeof(WCHAR));
    auto* request = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    request->ReplaceIfExists = replace ? TRUE : FALSE;
    request->RootDirectory = nullptr;
    request->FileNameLength = static_cast<ULONG>(name.size() * sizeof(WCHAR));
    std::memcpy(request->FileName, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
    IO_STATUS_BLOCK io{};
    return routine(file, &io, request, static_cast<ULONG>(buffer.size()),
                   static_cast<FILE_INFORMATION_CLASS>(10));
}

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(RenameByHandle, ABareNameRenamesWithinTheFilesFolder) {
    const fs::path folder =
        fs::temp_directory_path() / ("ozm-rename-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(folder);
    std::ofstream(folder / "a.txt") << "content";
    std::ofstream(folder / "taken.txt") << "other";
    // Renaming through a handle needs DELETE access on it.
    HANDLE file = CreateFileW((folder / "a.txt").wstring().c_str(), GENERIC_READ | DELETE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);

    // The refused rename comes first and must leave the handle usable for the two that follow.
    EXPECT_EQ(rename_to(file, L"taken.txt", false),
              static_cast<NTSTATUS>(0xC0000035));  // name collision
    EXPECT_EQ(rename_to(file, L"b.txt", false), 0);
    EXPECT_EQ(rename_to(file, L"taken.txt", true), 0);
    // Closed before reading, since an open that does not share deletion is refused while a handle
    // with DELETE access exists.
    CloseHandle(file);
    EXPECT_EQ(read(folder / "taken.txt"), "content");
    EXPECT_FALSE(fs::exists(folder / "a.txt"));
    EXPECT_FALSE(fs::exists(folder / "b.txt"));
    fs::remove_all(folder);
}

}  // namespace
