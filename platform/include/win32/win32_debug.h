// The debugger: OutputDebugStringA, IsDebuggerPresent and DebugBreak.
//
// On Linux a debug string goes to syslog at debug priority (where a debug-output viewer on this
// system reads it), a debugger is present when the process has a tracer (/proc/self/status,
// TracerPid), and a break raises SIGTRAP, which the debugger catches or which ends the process.
#pragma once

#include "win32_types.h"

extern "C" {
// Sends a NUL-terminated narrow text to the debug output; never fails, ignores NULL.
OZM_PLATFORM_API void WINAPI OutputDebugStringA(LPCSTR lpOutputString);
// TRUE when a debugger (any tracer) is attached to this process.
OZM_PLATFORM_API BOOL WINAPI IsDebuggerPresent();
// Breaks into the attached debugger; without one the process ends, as on Windows.
OZM_PLATFORM_API void WINAPI DebugBreak();
}
