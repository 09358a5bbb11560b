# Script: writes the resource script of a version description, as the Windows build does.
#   cmake -DDESCRIPTION=<file> -DOUT=<file.rc> -P write_version_rc.cmake
set(WIN32 1)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/OzmVersion.cmake)
ozm_write_version_rc("${DESCRIPTION}" "${OUT}")
