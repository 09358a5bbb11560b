// WideCharToMultiByte and MultiByteToWideChar (code page 65001).
#pragma once

#include "win32_types.h"
