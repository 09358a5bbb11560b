// The debugger: OutputDebugStringA, IsDebuggerPresent, DebugBreak.
#pragma once

#include "win32_types.h"
