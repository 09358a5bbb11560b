// Volumes: FindFirstVolumeW, FindNextVolumeW, FindVolumeClose, QueryDosDeviceW, GetVolumePathNamesForVolumeNameW.
#pragma once

#include "win32_types.h"
