// Modules: the executable, a real shared object loaded at run time, the "kernel32.dll" and "ntdll"
// pseudo-modules with their allow-list, and the seam that hides the snapshot functions.
#include <platform/testing.h>
#include <windows.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string>
#include <unistd.h>

// Exported from the test executable, as the tool exports its connector function.
extern "C" __attribute__((visibility("default"))) int ozm_test_exported_from_executable() {
    return 7;
}

namespace {

// FARPROC to a function type; gcc accepts any cast through the generic void (*)().
template <class F>
F function_cast(FARPROC f) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(f));
}

const wchar_t* plugin_path() {
    static const std::wstring path = [] {
        const std::string narrow = OZM_TEST_PLUGIN_PATH;
        return std::wstring(narrow.begin(), narrow.end());
    }();
    return path.c_str();
}

TEST(Modules, ExecutableModule) {
    HMODULE exe = GetModuleHandleW(nullptr);
    ASSERT_NE(exe, nullptr);
    HMODULE by_address = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&ozm_test_exported_from_executable), &by_address));
    EXPECT_EQ(by_address, exe);
    auto exported =
        function_cast<int (*)()>(GetProcAddress(exe, "ozm_test_exported_from_executable"));
    ASSERT_NE(exported, nullptr);
    EXPECT_EQ(exported(), 7);
    // A function of a library the executable uses is not the executable's export.
    EXPECT_EQ(GetProcAddress(exe, "GetLastError"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

    // The executable is also found by its full path and by its file name, as any other module.
    char buffer[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    ASSERT_GT(n, 0);
    const std::string path(buffer, static_cast<std::size_t>(n));
    const std::wstring wide_path(path.begin(), path.end());
    EXPECT_EQ(GetModuleHandleW(wide_path.c_str()), exe);
    const std::wstring file_name = wide_path.substr(wide_path.find_last_of(L'/') + 1);
    EXPECT_EQ(GetModuleHandleW(file_name.c_str()), exe);
}

TEST(Modules, SharedObjectLoadedAtRunTime) {
    EXPECT_EQ(GetModuleHandleW(L"libozm_test_plugin.so"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

    HMODULE plugin = LoadLibraryW(plugin_path());
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(GetModuleHandleW(L"LIBOZM_TEST_PLUGIN.SO"), plugin);  // names ignore case
    EXPECT_EQ(GetModuleHandleW(plugin_path()), plugin);
    auto answer = function_cast<int (*)()>(GetProcAddress(plugin, "ozm_test_plugin_answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(GetProcAddress(plugin, "malloc"), nullptr);  // the C library's, not the plugin's
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

    HMODULE pinned = nullptr;
    EXPECT_FALSE(GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        L"libozm_test_plugin.so", &pinned));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(pinned, nullptr);

    // A reference taken by GetModuleHandleExW keeps the object loaded past LoadLibraryW's.
    HMODULE referenced = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(0, L"libozm_test_plugin.so", &referenced));
    EXPECT_EQ(referenced, plugin);
    EXPECT_TRUE(FreeLibrary(plugin));
    EXPECT_EQ(GetModuleHandleW(L"libozm_test_plugin.so"), plugin);
    EXPECT_TRUE(FreeLibrary(referenced));
    EXPECT_EQ(GetModuleHandleW(L"libozm_test_plugin.so"), nullptr);
    EXPECT_FALSE(FreeLibrary(plugin));
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(Modules, Failures) {
    EXPECT_EQ(LoadLibraryW(L"/nonexistent/libnothing.so"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    HMODULE module = reinterpret_cast<HMODULE>(1);
    int on_the_stack = 0;
    EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                    reinterpret_cast<LPCWSTR>(&on_the_stack), &module));
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(module, nullptr);
    EXPECT_FALSE(GetModuleHandleExW(0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(&on_the_stack), "x"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    // An ordinal: ELF objects have none.
    EXPECT_EQ(GetProcAddress(GetModuleHandleW(nullptr), reinterpret_cast<LPCSTR>(1)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_TRUE(SetDllDirectoryW(L""));
    EXPECT_TRUE(SetDllDirectoryW(nullptr));
}

TEST(Modules, PseudoModulesAnswerTheirAllowList) {
    HMODULE ntdll = GetModuleHandleW(L"ntdll");
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    ASSERT_NE(ntdll, nullptr);
    ASSERT_NE(kernel32, nullptr);
    EXPECT_NE(ntdll, kernel32);
    EXPECT_EQ(GetModuleHandleW(L"NTDLL.DLL"), ntdll);
    EXPECT_EQ(GetModuleHandleW(L"Kernel32"), kernel32);

    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtSetInformationFile")),
              reinterpret_cast<void*>(&NtSetInformationFile));
    // Exported by the layer, but not on the pseudo-module's list.
    EXPECT_EQ(GetProcAddress(kernel32, "CreateFileW"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(GetProcAddress(ntdll, "PssCaptureSnapshot"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

    // Whether the snapshot functions are built or not, the answer matches what the layer exports.
    void* layer_has = ::dlsym(RTLD_DEFAULT, "PssCaptureSnapshot");
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(kernel32, "PssCaptureSnapshot")), layer_has);
    ozm::platform::testing::hide_snapshot_functions(true);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(kernel32, "PssCaptureSnapshot"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(GetProcAddress(kernel32, "PssFreeSnapshot"), nullptr);
    EXPECT_NE(GetProcAddress(ntdll, "NtSetInformationFile"), nullptr);
    ozm::platform::testing::hide_snapshot_functions(false);
    EXPECT_TRUE(FreeLibrary(kernel32));
}

}  // namespace
