// Native calls: IO_STATUS_BLOCK, FILE_RENAME_INFORMATION and the NtSetInformationFile signature (found in "ntdll").
#pragma once

#include "windows.h"
