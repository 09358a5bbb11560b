// The read-only registry: HKEY roots, access flags, value types, RegOpenKeyExW, RegQueryValueExW, RegCloseKey.
#pragma once

#include "win32_types.h"
