// Stand-in for the system's <windows.h> on Linux builds: the Win32 types, constants and calls that
// the code uses, implemented by libozm_platform.so. Windows builds find the real header instead.
#pragma once

#include "win32_types.h"
#include "win32_errors.h"
#include "win32_text.h"
#include "win32_files.h"
#include "win32_sync.h"
#include "win32_heap.h"
#include "win32_process.h"
#include "win32_time.h"
#include "win32_debug.h"
#include "win32_window.h"
#include "win32_registry.h"
#include "win32_environment.h"
#include "win32_volumes.h"
#include "win32_version.h"
