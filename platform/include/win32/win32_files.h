// Files: CreateFileW and its access masks, dispositions and attributes, ReadFile, WriteFile, sizes, times, attributes, full and long path names.
#pragma once

#include "win32_types.h"
