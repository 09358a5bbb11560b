// Registry string reading with size queries and environment expansion.
#include "paths/registry_string.h"

#include <algorithm>
#include <vector>

namespace ozm::paths {
namespace {

// Closes a registry key on every way out.
class key_holder {
  public:
    key_holder() = default;
    key_holder(const key_holder&) = delete;
    key_holder& operator=(const key_holder&) = delete;
    ~key_holder() { close(); }
    HKEY* put() { return &key_; }
    HKEY get() const { return key_; }
    // Clearing the handle makes a second close harmless, so read can close early and the
    // destructor still runs.
    void close() {
        if (key_ != nullptr) {
            RegCloseKey(key_);
            key_ = nullptr;
        }
    }

  private:
    HKEY key_ = nullptr;
};

// Returns the outcome as a code and leaves the last-error value to ReadRegistryString. The output
// is assigned only after every step has succeeded.
DWORD read(HKEY root, const wchar_t* subkey, const wchar_t* name, std::wstring& out, DWORD flags) {
    if (root == nullptr || subkey == nullptr || *subkey == L'\0') {
        return ERROR_INVALID_PARAMETER;
    }
    key_holder key;
    LSTATUS rc = RegOpenKeyExW(root, subkey, 0, KEY_QUERY_VALUE | flags, key.put());
    if (rc != ERROR_SUCCESS) {
        return static_cast<DWORD>(rc);
    }
    std::vector<BYTE> buffer;
    DWORD size = 0;
    DWORD type = REG_NONE;
    bool again = false;
    // The first pass has no buffer and learns the size: for a 10-byte value count becomes 10, and
    // the second pass reads it. If the value grows in between, ERROR_MORE_DATA brings another pass
    // with the new size. An empty value ends after one.
    do {
        buffer.resize(size);
        DWORD count = size;
        rc = RegQueryValueExW(key.get(), name, nullptr, &type,
                              buffer.empty() ? nullptr : buffer.data(), &count);
        again = (buffer.empty() && rc == ERROR_SUCCESS && count != 0) || rc == ERROR_MORE_DATA;
        size = count;
    } while (again);
    key.close();
    if (rc != ERROR_SUCCESS) {
        return static_cast<DWORD>(rc);
    }
    // The reported size may be smaller than the buffer when the value shrank between the calls.
    buffer.resize(std::min<std::size_t>(buffer.size(), size));
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || buffer.size() % sizeof(WCHAR) != 0) {
        return ERROR_INVALID_DATA;
    }
    std::wstring text(buffer.size() / sizeof(WCHAR), L'\0');
    std::copy(buffer.begin(), buffer.end(), reinterpret_cast<BYTE*>(text.data()));
    // Registry strings need not be stored with a NUL. Without one, find returns npos and the
    // minimum keeps the whole text.
    text.resize(std::min(text.size(), text.find(L'\0')));
    if (type == REG_EXPAND_SZ) {
        std::vector<WCHAR> expanded;
        DWORD result = 0;
        // Called first with no room, the expansion returns the size it needs, NUL included. The
        // loop repeats in case the environment grew before the next call.
        while (true) {
            result = ExpandEnvironmentStringsW(text.c_str(),
                                               expanded.empty() ? nullptr : expanded.data(),
                                               static_cast<DWORD>(expanded.size()));
            if (result == 0 || result <= expanded.size()) {
                break;
            }
            expanded.resize(result);
        }
        if (result == 0) {
            return GetLastError();
        }
        // The count includes the terminating NUL, which must not become part of the string.
        text.assign(expanded.data(), result - 1);
    }
    out = std::move(text);
    return ERROR_SUCCESS;
}

}  // namespace

bool ReadRegistryString(HKEY root, const wchar_t* subkey, const wchar_t* name, std::wstring& out,
                        DWORD flags) {
    const DWORD outcome = read(root, subkey, name, out, flags);
    // Set after read has returned and its destructors have closed the key and freed the buffers,
    // so their calls cannot overwrite the outcome.
    SetLastError(outcome);
    return outcome == ERROR_SUCCESS;
}

}  // namespace ozm::paths
