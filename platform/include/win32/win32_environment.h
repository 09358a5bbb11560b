// The environment: ExpandEnvironmentStringsW.
#pragma once

#include "win32_types.h"
