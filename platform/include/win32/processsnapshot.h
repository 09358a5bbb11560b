// Process snapshots: HPSS, the capture and query flags and records, and the Pss* signatures (looked up in "kernel32.dll").
#pragma once

#include "windows.h"
