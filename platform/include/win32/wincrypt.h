// The cryptographic provider: CryptAcquireContextW, CryptGenRandom, CryptReleaseContext.
#pragma once

#include "windows.h"
