// The window class table: one per process, kept inside the layer's shared library so that every
// module of the process registers into and looks up the same classes. A class is keyed by its
// instance (NULL standing for the executable, as user32 treats it) and its name, which compares
// without regard to ASCII case, as class names do on Windows. Classes live until the process ends.
#include <windows.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace {

constexpr DWORD kInvalidParameter = 87;
constexpr std::size_t kMaxClassName = 256;
constexpr ATOM kFirstAtom = 0xC000;

struct class_entry {
    WNDCLASSEXW record;  // as registered; the name pointer is replaced by `name` on lookup
    std::wstring name;
    ATOM atom;
};

struct class_table {
    std::mutex lock;
    std::map<std::pair<std::uintptr_t, std::wstring>, class_entry> classes;
    ATOM next_atom = kFirstAtom;
};

// Never destroyed: classes outlive every module's exit handlers.
class_table& table() {
    static class_table* const classes = new class_table;
    return *classes;
}

// The executable's module handle, as GetModuleHandleW(NULL) answers it.
std::uintptr_t executable_instance() {
    return reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));
}

std::uintptr_t instance_key(HINSTANCE instance) {
    return instance == nullptr ? executable_instance() : reinterpret_cast<std::uintptr_t>(instance);
}

// A class name: at most 256 characters; ASCII letters folded to lower case. False for NULL, an
// atom (a value below 0x10000) or an empty or too long name.
bool name_key(LPCWSTR name, std::wstring& key) {
    if (reinterpret_cast<std::uintptr_t>(name) <= 0xFFFF) {
        return false;
    }
    key.clear();
    for (const WCHAR* c = name; *c != L'\0'; ++c) {
        if (key.size() == kMaxClassName) {
            return false;
        }
        key.push_back(*c >= L'A' && *c <= L'Z' ? static_cast<WCHAR>(*c - L'A' + L'a') : *c);
    }
    return !key.empty();
}

}  // namespace

extern "C" {

ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* lpwcx) {
    std::wstring name;
    if (lpwcx == nullptr || lpwcx->cbSize != sizeof(WNDCLASSEXW) ||
        !name_key(lpwcx->lpszClassName, name)) {
        SetLastError(kInvalidParameter);
        return 0;
    }
    auto& classes = table();
    std::lock_guard<std::mutex> hold(classes.lock);
    auto key = std::make_pair(instance_key(lpwcx->hInstance), std::move(name));
    if (classes.classes.count(key) != 0) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    if (classes.next_atom == 0) {  // all 16384 class atoms handed out
        SetLastError(8);           // ERROR_NOT_ENOUGH_MEMORY
        return 0;
    }
    const ATOM atom = classes.next_atom++;
    class_entry entry{*lpwcx, lpwcx->lpszClassName, atom};
    classes.classes.emplace(std::move(key), std::move(entry));
    return atom;
}

BOOL WINAPI GetClassInfoExW(HINSTANCE hInstance, LPCWSTR lpszClass, LPWNDCLASSEXW lpwcx) {
    if (lpwcx == nullptr || lpszClass == nullptr) {
        SetLastError(kInvalidParameter);
        return FALSE;
    }
    std::wstring name;
    // A NULL instance asks for the system's own classes, of which there are none here; classes
    // registered with a NULL instance are found under the executable's handle.
    if (hInstance == nullptr || !name_key(lpszClass, name)) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    auto& classes = table();
    std::lock_guard<std::mutex> hold(classes.lock);
    const auto found =
        classes.classes.find(std::make_pair(reinterpret_cast<std::uintptr_t>(hInstance), name));
    if (found == classes.classes.end()) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    const UINT size = lpwcx->cbSize;
    *lpwcx = found->second.record;
    lpwcx->cbSize = size;
    lpwcx->hInstance = hInstance;
    lpwcx->lpszClassName = lpszClass;
    return static_cast<BOOL>(found->second.atom);
}
}
