/*
 * Redirects a library function that the running executable imports by name. The constructor walks
 * from the module's headers through its import descriptors to the matching address slot, saves the
 * address there and writes the replacement; restore() puts the saved address back. Only calls
 * through the executable's own import table are affected, not those of other modules. If nothing
 * matches, the constructor throws.
 */
#include "import_patch.h"

#include <windows.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace ozm::windows_testing {
namespace {

// The slot may lie in a read-only page, so the protection is lifted for the write and then put
// back.
void write_slot(void** slot, void* value) {
    DWORD protection = 0;
    if (!VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &protection)) {
        throw std::runtime_error("the import table cannot be made writable");
    }
    *slot = value;
    VirtualProtect(slot, sizeof(void*), protection, &protection);
}

}  // namespace

import_patch::import_patch(const char* library, const char* function, void* replacement) {
    auto* const base = reinterpret_cast<unsigned char*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) {
        throw std::runtime_error("the program imports nothing");
    }
    for (auto* descriptor =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         descriptor->Name != 0; ++descriptor) {
        // Names are read from OriginalFirstThunk, since the loader has overwritten the FirstThunk
        // entries with addresses.
        if (_stricmp(reinterpret_cast<const char*>(base + descriptor->Name), library) != 0 ||
            descriptor->OriginalFirstThunk == 0) {
            continue;
        }
        const auto* names =
            reinterpret_cast<const IMAGE_THUNK_DATA*>(base + descriptor->OriginalFirstThunk);
        auto* addresses = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->FirstThunk);
        // Both arrays advance together: entry n of one names the function whose address is entry n
        // of the other.
        for (; names->u1.AddressOfData != 0; ++names, ++addresses) {
            // An import by ordinal has no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                continue;
            }
            const auto* by_name =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) == 0) {
                slot_ = reinterpret_cast<void**>(&addresses->u1.Function);
                original_ = *slot_;
                write_slot(slot_, replacement);
                return;
            }
        }
    }
    throw std::runtime_error(std::string("the program does not import ") + function + " from " +
                             library);
}

void import_patch::restore() {
    if (slot_ != nullptr) {
        write_slot(slot_, original_);
        // A cleared slot makes a second call do nothing.
        slot_ = nullptr;
    }
}

}  // namespace ozm::windows_testing
