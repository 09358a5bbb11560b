// Synchronisation: critical sections, events, waits, Sleep, interlocked helpers.
#pragma once

#include "win32_types.h"
