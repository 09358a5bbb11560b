// Under Wine only, gives the test programs Windows' answer to one request that Wine refuses: a
// rename by handle (NtSetInformationFile, FileRenameInformation) to a bare file name with no root
// folder, which Windows resolves in the file's own folder and Wine fails with
// STATUS_OBJECT_NAME_INVALID. The code under test keeps the Windows form of the request; the shim
// repeats a refused one with the file's folder spelled out, so that what the tests see is what
// Windows does. The program's GetProcAddress is redirected to hand out the shim for that one name;
// on Windows nothing is installed.
#include "import_patch.h"

#include <windows.h>
#include <winternl.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace ozm::windows_testing {
namespace {

using set_information_routine = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG,
                                                 FILE_INFORMATION_CLASS);
using get_proc_address_routine = FARPROC(WINAPI*)(HMODULE, LPCSTR);

constexpr NTSTATUS status_object_name_invalid = static_cast<NTSTATUS>(0xC000003B);
constexpr ULONG file_rename_information = 10;

set_information_routine real_set_information = nullptr;
get_proc_address_routine real_get_proc_address = nullptr;

// The folder of an open file as an NT path with its trailing backslash ("\??\Z:\tmp\").
std::wstring nt_folder_of(HANDLE file) {
    std::vector<wchar_t> path(1024);
    const DWORD length = GetFinalPathNameByHandleW(
        file, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= path.size()) {
        return {};
    }
    std::wstring folder(path.data(), length);
    if (folder.rfind(L"\\\\?\\", 0) == 0) {
        folder.replace(0, 4, L"\\??\\");
    }
    const std::size_t slash = folder.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
}

NTSTATUS NTAPI set_information(HANDLE file, PIO_STATUS_BLOCK io, PVOID information, ULONG length,
                               FILE_INFORMATION_CLASS information_class) {
    const NTSTATUS status = real_set_information(file, io, information, length, information_class);
    if (status != status_object_name_invalid ||
        static_cast<ULONG>(information_class) != file_rename_information ||
        information == nullptr || length < offsetof(FILE_RENAME_INFORMATION, FileName)) {
        return status;
    }
    const auto* request = static_cast<const FILE_RENAME_INFORMATION*>(information);
    const std::wstring name(request->FileName, request->FileNameLength / sizeof(WCHAR));
    if (request->RootDirectory != nullptr || name.empty() ||
        name.find(L'\\') != std::wstring::npos) {
        return status;
    }
    const std::wstring folder = nt_folder_of(file);
    if (folder.empty()) {
        return status;
    }
    const std::wstring full = folder + name;
    std::vector<unsigned char> buffer(offsetof(FILE_RENAME_INFORMATION, FileName) +
                                      (full.size() + 1) * sizeof(WCHAR));
    auto* retry = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    retry->ReplaceIfExists = request->ReplaceIfExists;
    retry->RootDirectory = nullptr;
    retry->FileNameLength = static_cast<ULONG>(full.size() * sizeof(WCHAR));
    std::memcpy(retry->FileName, full.c_str(), (full.size() + 1) * sizeof(WCHAR));
    return real_set_information(file, io, retry, static_cast<ULONG>(buffer.size()),
                                information_class);
}

FARPROC WINAPI get_proc_address(HMODULE module, LPCSTR name) {
    FARPROC found = real_get_proc_address(module, name);
    // Names, not ordinals (an ordinal is a pointer value below 0x10000).
    if (found != nullptr && reinterpret_cast<ULONG_PTR>(name) > 0xFFFF &&
        std::strcmp(name, "NtSetInformationFile") == 0 &&
        module == GetModuleHandleW(L"ntdll.dll")) {
        real_set_information =
            reinterpret_cast<set_information_routine>(reinterpret_cast<void (*)()>(found));
        return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&set_information));
    }
    return found;
}

bool running_under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Installed before main; never removed, as the code under test may look the routine up at exit.
std::unique_ptr<import_patch> install() {
    if (!running_under_wine()) {
        return nullptr;
    }
    auto patch = std::make_unique<import_patch>("kernel32.dll", "GetProcAddress",
                                                reinterpret_cast<void*>(&get_proc_address));
    real_get_proc_address = reinterpret_cast<get_proc_address_routine>(patch->original());
    return patch;
}

const std::unique_ptr<import_patch> installed = install();

}  // namespace
}  // namespace ozm::windows_testing

// Named by the linker option that pulls this file into every test program.
extern "C" const int ozm_wine_rename_shim = 0;
