// Modules: HMODULE is the load address of an ELF object; "kernel32.dll" and "ntdll" are the
// layer's own pseudo-modules, answering a fixed set of the layer's exported functions.
#include "text.h"

#include <platform/testing_files.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwctype>
#include <dlfcn.h>
#include <link.h>
#include <string>
#include <unistd.h>

namespace ozm::platform {
namespace {

std::atomic<bool> snapshot_functions_hidden{false};

// The pseudo-modules' handles: addresses inside the layer that no ELF object starts at.
const char kernel32_marker = 0;
const char ntdll_marker = 0;
HMODULE kernel32_module() {
    return reinterpret_cast<HMODULE>(const_cast<char*>(&kernel32_marker));
}
HMODULE ntdll_module() {
    return reinterpret_cast<HMODULE>(const_cast<char*>(&ntdll_marker));
}

constexpr const char* kernel32_functions[] = {"PssCaptureSnapshot", "PssQuerySnapshot",
                                              "PssFreeSnapshot"};
constexpr const char* ntdll_functions[] = {"NtSetInformationFile"};

std::wstring lower(std::wstring text) {
    for (wchar_t& c : text) {
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    }
    return text;
}

// "kernel32", "KERNEL32.DLL", "ntdll.dll" ... name a pseudo-module.
HMODULE pseudo_module(const wchar_t* name) {
    std::wstring n = lower(name);
    if (n.size() > 4 && n.ends_with(L".dll")) {
        n.resize(n.size() - 4);
    }
    if (n == L"kernel32") {
        return kernel32_module();
    }
    if (n == L"ntdll") {
        return ntdll_module();
    }
    return nullptr;
}

// The layer's own handle for dlsym: found through an address inside the layer.
void* layer_handle() {
    static void* const handle = [] {
        Dl_info info{};
        if (::dladdr(reinterpret_cast<void*>(&pseudo_module), &info) == 0) {
            return static_cast<void*>(nullptr);
        }
        // The layer stays loaded while anything uses it; this reference is never dropped.
        return ::dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    }();
    return handle;
}

FARPROC pseudo_function(HMODULE module, const char* name) {
    const bool kernel32 = module == kernel32_module();
    if (kernel32 && snapshot_functions_hidden) {
        return nullptr;
    }
    bool allowed = false;
    if (kernel32) {
        for (const char* f : kernel32_functions) {
            allowed = allowed || std::strcmp(f, name) == 0;
        }
    } else {
        for (const char* f : ntdll_functions) {
            allowed = allowed || std::strcmp(f, name) == 0;
        }
    }
    void* layer = layer_handle();
    if (!allowed || layer == nullptr) {
        return nullptr;
    }
    // Only the layer's own definition counts, not a dependency's.
    void* symbol = ::dlsym(layer, name);
    Dl_info in_layer{};
    Dl_info of_symbol{};
    if (symbol == nullptr || ::dladdr(reinterpret_cast<void*>(&pseudo_module), &in_layer) == 0 ||
        ::dladdr(symbol, &of_symbol) == 0 || in_layer.dli_fbase != of_symbol.dli_fbase) {
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

// The base address of the ELF object containing `address`, and its file name.
bool module_of(const void* address, HMODULE& base, std::string& file) {
    Dl_info info{};
    if (address == nullptr || ::dladdr(address, &info) == 0 || info.dli_fbase == nullptr) {
        return false;
    }
    base = static_cast<HMODULE>(info.dli_fbase);
    file = info.dli_fname != nullptr ? info.dli_fname : "";
    return true;
}

// The main executable's base: its first loadable segment, as dl_iterate_phdr lists it first.
HMODULE main_module() {
    static const HMODULE base = [] {
        const void* first = nullptr;
        ::dl_iterate_phdr(
            [](dl_phdr_info* info, std::size_t, void* out) {
                for (int i = 0; i < info->dlpi_phnum; ++i) {
                    if (info->dlpi_phdr[i].p_type == PT_LOAD) {
                        *static_cast<const void**>(out) = reinterpret_cast<const void*>(
                            info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
                        break;
                    }
                }
                return 1;  // the first object is the executable
            },
            &first);
        HMODULE found = nullptr;
        std::string file;
        module_of(first, found, file);
        return found;
    }();
    return base;
}

struct name_search {
    std::string wanted;  // lower case; a base name, or a full path
    bool full_path = false;
    bool first = true;       // the loader lists the main executable first, with an empty name
    std::string executable;  // so its name is read from /proc/self/exe
    const void* found = nullptr;
};

std::string executable_path() {
    std::string path(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    path.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return path;
}

std::string lower_narrow(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// A loaded object whose file name (or full path) matches, ignoring case.
HMODULE module_by_name(const wchar_t* name) {
    name_search search;
    search.wanted = lower_narrow(utf8_from_wide(name));
    search.full_path = search.wanted.find('/') != std::string::npos;
    search.executable = executable_path();
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto& s = *static_cast<name_search*>(data);
            const bool first = s.first;
            s.first = false;
            const char* name = info->dlpi_name;
            if ((name == nullptr || name[0] == '\0') && first) {
                name = s.executable.c_str();
            }
            if (name == nullptr || name[0] == '\0') {
                return 0;
            }
            std::string path = lower_narrow(name);
            if (!s.full_path) {
                path = path.substr(path.find_last_of('/') + 1);
            }
            if (path != s.wanted) {
                return 0;
            }
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                if (info->dlpi_phdr[i].p_type == PT_LOAD) {
                    s.found =
                        reinterpret_cast<const void*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
                    return 1;
                }
            }
            return 0;
        },
        &search);
    HMODULE base = nullptr;
    std::string file;
    if (search.found == nullptr || !module_of(search.found, base, file)) {
        return nullptr;
    }
    return base;
}

// A dlopen handle for a module base (one more reference), or nullptr.
void* open_module(HMODULE module, int extra_flags) {
    if (module == main_module()) {
        return ::dlopen(nullptr, RTLD_LAZY);
    }
    HMODULE base = nullptr;
    std::string file;
    if (!module_of(module, base, file) || base != module) {
        return nullptr;
    }
    return ::dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD | extra_flags);
}

}  // namespace

namespace testing {
void hide_snapshot_functions(bool hidden) {
    snapshot_functions_hidden = hidden;
}
}  // namespace testing

}  // namespace ozm::platform

using namespace ozm::platform;

extern "C" {

HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName) {
    if (lpModuleName == nullptr) {
        return main_module();
    }
    if (HMODULE pseudo = pseudo_module(lpModuleName)) {
        return pseudo;
    }
    HMODULE module = nullptr;
    try {
        module = module_by_name(lpModuleName);
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (module == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
    }
    return module;
}

BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule) {
    constexpr DWORD known = GET_MODULE_HANDLE_EX_FLAG_PIN |
                            GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT |
                            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
    if (phModule != nullptr) {
        *phModule = nullptr;
    }
    const bool pin = (dwFlags & GET_MODULE_HANDLE_EX_FLAG_PIN) != 0;
    const bool unchanged = (dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) != 0;
    if (phModule == nullptr || (dwFlags & ~known) != 0 || (pin && unchanged)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HMODULE module = nullptr;
    if ((dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) != 0) {
        std::string file;
        if (!module_of(lpModuleName, module, file)) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return FALSE;
        }
    } else {
        module = GetModuleHandleW(lpModuleName);
        if (module == nullptr) {
            return FALSE;
        }
    }
    const bool pseudo = module == kernel32_module() || module == ntdll_module();
    if (!unchanged && !pseudo && module != main_module()) {
        // The reference that FreeLibrary later drops; PIN keeps the object loaded for good.
        if (open_module(module, pin ? RTLD_NODELETE : 0) == nullptr) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return FALSE;
        }
    }
    *phModule = module;
    return TRUE;
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    if (lpProcName == nullptr || reinterpret_cast<ULONG_PTR>(lpProcName) <= 0xFFFF) {
        // No names means no export; ELF objects have no ordinals either.
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    if (hModule == kernel32_module() || hModule == ntdll_module()) {
        FARPROC function = pseudo_function(hModule, lpProcName);
        if (function == nullptr) {
            SetLastError(ERROR_PROC_NOT_FOUND);
        }
        return function;
    }
    const HMODULE module = hModule != nullptr ? hModule : main_module();
    void* handle = open_module(module, 0);
    if (handle == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    void* symbol = ::dlsym(handle, lpProcName);
    ::dlclose(handle);
    // dlsym also searches the object's dependencies; only the module's own export counts.
    HMODULE owner = nullptr;
    std::string file;
    if (symbol == nullptr || !module_of(symbol, owner, file) || owner != module) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName) {
    if (lpLibFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (HMODULE pseudo = pseudo_module(lpLibFileName)) {
        return pseudo;
    }
    void* handle = ::dlopen(utf8_from_wide(lpLibFileName).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    link_map* map = nullptr;
    HMODULE base = nullptr;
    std::string file;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr ||
        !module_of(map->l_ld, base, file)) {
        ::dlclose(handle);
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return base;  // the dlopen reference is the one FreeLibrary drops
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
    if (hLibModule == kernel32_module() || hLibModule == ntdll_module() ||
        (hLibModule != nullptr && hLibModule == main_module())) {
        return TRUE;
    }
    void* handle = hLibModule != nullptr ? open_module(hLibModule, 0) : nullptr;
    if (handle == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    ::dlclose(handle);  // the reference open_module just took
    ::dlclose(handle);  // the caller's
    return TRUE;
}

BOOL WINAPI SetDllDirectoryW(LPCWSTR) {
    return TRUE;
}
}
