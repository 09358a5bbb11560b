// Version resources: the resource calls and VS_FIXEDFILEINFO the version walk needs.
#pragma once

#include "win32_types.h"
