// Test seams of the platform layer: switches that unit tests use to put the layer into a chosen
// state (a registry folder, a volume table, failing calls). Production code never includes this.
// Each family keeps its seams in a header of its own, included here once it exists.
#pragma once

#if __has_include(<platform/testing_files.h>)
#include <platform/testing_files.h>
#endif
#if __has_include(<platform/testing_crypto.h>)
#include <platform/testing_crypto.h>
#endif
#if __has_include(<platform/testing_debug.h>)
#include <platform/testing_debug.h>
#endif
#if __has_include(<platform/testing_registry.h>)
#include <platform/testing_registry.h>
#endif
#if __has_include(<platform/testing_volumes.h>)
#include <platform/testing_volumes.h>
#endif
#if __has_include(<platform/testing_shell.h>)
#include <platform/testing_shell.h>
#endif
#if __has_include(<platform/testing_dbghelp.h>)
#include <platform/testing_dbghelp.h>
#endif
