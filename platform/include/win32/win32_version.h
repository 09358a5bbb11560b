// Version resources: RT_VERSION and VS_FIXEDFILEINFO, the names the version walk shares with
// Windows. The PE-shaped image that carries a module's version resource on Linux is found through
// <platform/version_resource.h>.
#pragma once

#include "win32_types.h"

#define RT_VERSION 16  // resource type of the version information

typedef struct tagVS_FIXEDFILEINFO {  // the fixed part of the version information, 52 bytes
    DWORD dwSignature;                // 0xFEEF04BD
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);
