// Processes, threads and modules: ids, OpenProcess, TerminateProcess, GetModuleHandleW(Ex), GetProcAddress, FreeLibrary, SetDllDirectoryW.
#pragma once

#include "win32_types.h"
