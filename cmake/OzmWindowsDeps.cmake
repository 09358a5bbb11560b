# The Windows build's dependencies, made from Debian's sources with the cross compiler, under the
# target names the Linux build gets from find_package, so that every folder's CMakeLists.txt reads
# the same on both targets:
#   Boost::program_options   compiled from the boost source package (BOOST_SOURCE_DIR)
#   GTest::gtest, GTest::gmock, GTest::gtest_main   from /usr/src/googletest
#   GSL_INCLUDE_DIR          a copy of the GSL headers (never /usr/include: it holds glibc's)
#   ozm_platform             the operating system itself: an INTERFACE target with the system
#                            libraries and the few SDK headers mingw-w64 lacks (mingw-include/),
#                            where Linux builds the stand-in layer
# Test programs also link the Windows forms of the layer's test seams (tests/windows). The file
# enables the resource compiler (version resources: OzmVersion.cmake) and leaves out what has no
# Windows form (benchmarks, fuzz targets, the tests of the Linux-only layers).
# Included by the root CMakeLists.txt when cross-compiling for Windows; scripts/win.sh drives it.

enable_language(RC)

# Windows' <windows.h> defines min and max as macros unless told not to; the code uses std::min,
# std::max and numeric_limits<T>::max() as on Linux.
add_compile_definitions(NOMINMAX)

# --- Boost.Program_options ---------------------------------------------------------------------
# Debian's source package is modular (each library keeps its headers in libs/<name>/include) and
# has no generated b2 grammar, so the headers are merged into one folder once and the library's
# few sources are compiled here.
set(BOOST_SOURCE_DIR "" CACHE PATH "Root of the unpacked boost1.74 source package")
if(NOT EXISTS "${BOOST_SOURCE_DIR}/libs/program_options/src/cmdline.cpp")
    message(FATAL_ERROR "BOOST_SOURCE_DIR must name the unpacked boost1.74 source package "
                        "(scripts/win.sh fetches it); got '${BOOST_SOURCE_DIR}'")
endif()
set(OZM_BOOST_INCLUDE "${CMAKE_BINARY_DIR}/deps/boost-include")
if(NOT EXISTS "${OZM_BOOST_INCLUDE}/boost/program_options.hpp")
    file(GLOB boost_include_dirs LIST_DIRECTORIES true
         "${BOOST_SOURCE_DIR}/libs/*/include" "${BOOST_SOURCE_DIR}/libs/numeric/*/include")
    foreach(dir IN LISTS boost_include_dirs)
        file(COPY "${dir}/" DESTINATION "${OZM_BOOST_INCLUDE}")
    endforeach()
endif()
file(GLOB boost_po_sources "${BOOST_SOURCE_DIR}/libs/program_options/src/*.cpp")
add_library(boost_program_options STATIC ${boost_po_sources})
target_include_directories(boost_program_options SYSTEM PUBLIC "${OZM_BOOST_INCLUDE}")
target_compile_definitions(boost_program_options PUBLIC BOOST_ALL_NO_LIB BOOST_BIND_GLOBAL_PLACEHOLDERS)
# Third-party sources: compiled without the project's -Werror.
target_compile_options(boost_program_options PRIVATE -w)
add_library(Boost::program_options ALIAS boost_program_options)

# --- GSL -----------------------------------------------------------------------------------------
set(OZM_GSL_INCLUDE "${CMAKE_BINARY_DIR}/deps/gsl-include")
if(NOT EXISTS "${OZM_GSL_INCLUDE}/gsl/narrow")
    if(NOT EXISTS /usr/include/gsl/narrow)
        message(FATAL_ERROR "the GSL headers are missing: install libmsgsl-dev")
    endif()
    file(COPY /usr/include/gsl DESTINATION "${OZM_GSL_INCLUDE}")
endif()
set(GSL_INCLUDE_DIR "${OZM_GSL_INCLUDE}" CACHE PATH "GSL headers (a copy for the cross build)" FORCE)

# --- GoogleTest and GoogleMock -------------------------------------------------------------------
# Debian's googletest package ships the sources; its CMake defines the GTest:: aliases itself.
set(OZM_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory("${OZM_GOOGLETEST_SOURCE}" "${CMAKE_BINARY_DIR}/deps/googletest" EXCLUDE_FROM_ALL)
foreach(t gtest gtest_main gmock gmock_main)
    target_compile_options(${t} PRIVATE -w)
endforeach()
# Every test program links gtest; through it they get the platform layer's test seams that exist
# on Windows (tests/windows), which the Linux build has inside libozm_platform.so.
target_link_libraries(gtest INTERFACE $<TARGET_NAME_IF_EXISTS:ozm_windows_test_seams>)

# --- The operating system ------------------------------------------------------------------------
# On Windows the code calls the system directly; advapi32, shell32, user32 and kernel32 are linked
# by default, the rest is named here.
add_library(ozm_platform INTERFACE)
target_link_libraries(ozm_platform INTERFACE dbghelp psapi version shlwapi advapi32 shell32 user32)
# Headers of the Windows SDK that mingw-w64 lacks.
target_include_directories(ozm_platform SYSTEM INTERFACE "${CMAKE_CURRENT_LIST_DIR}/mingw-include")

# --- Folders -------------------------------------------------------------------------------------
# Benchmarks and fuzz targets are Linux tools; the tests of the platform layer, of the minidump
# writer and of the Linux process snapshots test code that does not exist on Windows.
set(OZM_SKIPPED_FOLDERS "^bench$" "^fuzz$" "^tests/(platform|minidump|snapshot)")

# --- Wine warm-up --------------------------------------------------------------------------------
# The first process that loads user32 in a new Wine prefix starts the desktop, which takes a few
# seconds; scripts/win.sh runs this program once before ctest so that no test pays for it.
set(OZM_WARMUP_SOURCE "${CMAKE_BINARY_DIR}/deps/wine_warmup.c")
file(WRITE "${OZM_WARMUP_SOURCE}.in"
     "#include <windows.h>\nint main(void) { return GetDesktopWindow() != NULL ? 0 : 1; }\n")
configure_file("${OZM_WARMUP_SOURCE}.in" "${OZM_WARMUP_SOURCE}" COPYONLY)
add_executable(ozm_wine_warmup "${OZM_WARMUP_SOURCE}")
target_link_libraries(ozm_wine_warmup PRIVATE user32)
