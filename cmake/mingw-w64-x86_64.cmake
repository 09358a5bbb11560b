# Cross-compiles the tree for 64-bit Windows with Debian's mingw-w64 toolchain, and runs the
# resulting programs through Wine, so that ctest works on a Linux machine:
#   cmake -S . -B build/win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DBOOST_SOURCE_DIR=<unpacked boost source>
# scripts/win.sh does all of this (packages, sources, Wine) in one step.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(OZM_MINGW_PREFIX x86_64-w64-mingw32)

# The -posix compilers by name: the win32 thread model has no std::thread or std::mutex, and when
# both variants are installed the unsuffixed names may point at it.
set(CMAKE_C_COMPILER ${OZM_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OZM_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${OZM_MINGW_PREFIX}-windres)
set(CMAKE_AR ${OZM_MINGW_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${OZM_MINGW_PREFIX}-ranlib CACHE FILEPATH "")

# Libraries and headers come from the mingw sysroot only: the host's /usr/include holds glibc.
set(CMAKE_FIND_ROOT_PATH /usr/${OZM_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Self-contained executables: without -static they need the compiler's run-time DLLs, and Wine
# ends such a program with code 53 and no message.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest (and add_test with a target as its command) runs every program through Wine.
find_program(WINE_EXECUTABLE NAMES wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_EXECUTABLE})
