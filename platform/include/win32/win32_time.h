// Time and system: FILETIME, SYSTEMTIME, system times, memory status, disk space, performance counter, time-stamp counter.
#pragma once

#include "win32_types.h"
