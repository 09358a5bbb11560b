// Shell folders: CSIDL values, SHGetFolderPathW.
#pragma once

#include "windows.h"
