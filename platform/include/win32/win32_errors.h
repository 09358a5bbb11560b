// Win32 error codes, NTSTATUS values and wait results used by the code.
#pragma once

#include "win32_types.h"
