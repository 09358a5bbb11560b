// The process heap: GetProcessHeap, HeapAlloc, HeapFree.
#pragma once

#include "win32_types.h"
