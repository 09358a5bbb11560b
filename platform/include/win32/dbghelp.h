// The debug help library: MINIDUMP_TYPE, the exception, user stream and callback records, MiniDumpWriteDump.
#pragma once

#include "windows.h"
