// Image names: GetMappedFileNameW and GetProcessImageFileNameW.
#pragma once

#include "windows.h"
