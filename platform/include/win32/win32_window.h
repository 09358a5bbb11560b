// Window classes: WNDCLASSEXW, RegisterClassExW, GetClassInfoExW (the class table is process-wide).
#pragma once

#include "win32_types.h"
