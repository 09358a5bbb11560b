// Where a module's version resource lives on Linux. Each module built with
// ozm_add_version_resource() carries a small PE-shaped image (DOS header, NT headers, resource
// directory, VS_VERSIONINFO) in an ELF note; this finds that image from the module's handle, so the
// version walk can start at its first byte exactly as it starts at a module base on Windows.
//
//   const BYTE* image = nullptr;
//   SIZE_T size = 0;
//   if (ozm_find_version_image(GetModuleHandleW(nullptr), &image, &size)) { /* walk it */ }
#pragma once

#include <windows.h>

// The note that holds the image: name "OZM", this type, the image as its descriptor.
#define OZM_VERSION_NOTE_NAME "OZM"
#define OZM_VERSION_NOTE_TYPE 0x4f5a5652u

extern "C" {
// The PE-shaped version image of the loaded module that `module` is the handle of (any address
// inside one of its segments; NULL is the executable). FALSE with 126 (ERROR_MOD_NOT_FOUND) when
// no loaded module holds the address, 1813 (ERROR_RESOURCE_TYPE_NOT_FOUND) when it carries no
// image.
OZM_PLATFORM_API BOOL WINAPI ozm_find_version_image(HMODULE module, const BYTE** image,
                                                    SIZE_T* size);
}
