# The version resource of a module, from one version description (version/version.txt; its format
# is described at the top of that file).
#
#   ozm_add_version_resource(<target> [DESCRIPTION <file>])
#
# Linux: ozm_version_gen turns the description into a PE-shaped image placed in an ELF note of the
# target, where the platform layer's ozm_find_version_image finds it from the module's handle.
# Windows: the description becomes a resource script (VERSIONINFO) compiled by the resource
# compiler into the target (the RC language must be enabled by the Windows toolchain set-up).
include_guard(GLOBAL)

get_filename_component(_ozm_version_dir "${CMAKE_CURRENT_LIST_DIR}/../version" ABSOLUTE)
set(OZM_VERSION_DIR "${_ozm_version_dir}" CACHE INTERNAL "folder of the version description and generator")

# The builder is plain C++ (tests on every target craft images with it); the generator runs on
# the Linux build host only. A script (cmake -P) that includes this file only writes resource
# scripts and declares no targets.
if(NOT CMAKE_SCRIPT_MODE_FILE)
    add_library(ozm_version_image STATIC "${OZM_VERSION_DIR}/version_image.cpp")
    target_include_directories(ozm_version_image PUBLIC "${OZM_VERSION_DIR}")
    if(NOT WIN32)
        add_executable(ozm_version_gen "${OZM_VERSION_DIR}/generate_version_image.cpp")
        target_link_libraries(ozm_version_gen PRIVATE ozm_version_image)
    endif()
endif()

# Writes a resource script with the VERSIONINFO of a description.
function(ozm_write_version_rc description out)
    file(STRINGS "${description}" lines ENCODING UTF-8)
    set(fixed_FILEVERSION "0.0.0.0")
    set(fixed_PRODUCTVERSION "0.0.0.0")
    set(fixed_FILETYPE 1)
    set(fixed_FILEFLAGS 0)
    set(fixed_FILEOS 0x40004)
    set(fixed_LANGUAGE 0409)
    set(fixed_CODEPAGE 04b0)
    set(strings "")
    foreach(line IN LISTS lines)
        string(STRIP "${line}" line)
        if(line STREQUAL "" OR line MATCHES "^#")
            continue()
        endif()
        if(NOT line MATCHES "^([^=]+)=(.*)$")
            message(FATAL_ERROR "${description}: expected Name=Value: ${line}")
        endif()
        string(STRIP "${CMAKE_MATCH_1}" name)
        string(STRIP "${CMAKE_MATCH_2}" value)
        if(name MATCHES "^[A-Z]+$")
            set(fixed_${name} "${value}")
        else()
            string(REPLACE "\\" "\\\\" value "${value}")
            string(REPLACE "\"" "\"\"" value "${value}")
            string(APPEND strings "            VALUE \"${name}\", \"${value}\"\n")
        endif()
    endforeach()
    string(REPLACE "." "," file_version "${fixed_FILEVERSION}")
    string(REPLACE "." "," product_version "${fixed_PRODUCTVERSION}")
    math(EXPR language "0x${fixed_LANGUAGE}" OUTPUT_FORMAT DECIMAL)
    math(EXPR code_page "0x${fixed_CODEPAGE}" OUTPUT_FORMAT DECIMAL)
    math(EXPR primary_language "${language} & 1023" OUTPUT_FORMAT DECIMAL)
    math(EXPR sub_language "${language} >> 10" OUTPUT_FORMAT DECIMAL)
    file(WRITE "${out}.new"
"// Generated from ${description}; do not edit.
#pragma code_page(65001)
LANGUAGE ${primary_language}, ${sub_language}
1 VERSIONINFO
FILEVERSION ${file_version}
PRODUCTVERSION ${product_version}
FILEFLAGSMASK 0x3fL
FILEFLAGS ${fixed_FILEFLAGS}
FILEOS ${fixed_FILEOS}
FILETYPE ${fixed_FILETYPE}
FILESUBTYPE 0x0L
BEGIN
    BLOCK \"StringFileInfo\"
    BEGIN
        BLOCK \"${fixed_LANGUAGE}${fixed_CODEPAGE}\"
        BEGIN
${strings}        END
    END
    BLOCK \"VarFileInfo\"
    BEGIN
        VALUE \"Translation\", ${language}, ${code_page}
    END
END
")
    file(COPY_FILE "${out}.new" "${out}" ONLY_IF_DIFFERENT)
    file(REMOVE "${out}.new")
endfunction()

function(ozm_add_version_resource target)
    cmake_parse_arguments(V "" "DESCRIPTION" "" ${ARGN})
    if(NOT V_DESCRIPTION)
        set(V_DESCRIPTION "${OZM_VERSION_DIR}/version.txt")
    endif()
    get_filename_component(V_DESCRIPTION "${V_DESCRIPTION}" ABSOLUTE)
    if(WIN32)
        set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc")
        ozm_write_version_rc("${V_DESCRIPTION}" "${out}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${V_DESCRIPTION}")
        target_sources(${target} PRIVATE "${out}")
    else()
        set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_version_image.cpp")
        add_custom_command(OUTPUT "${out}"
            COMMAND ozm_version_gen "${V_DESCRIPTION}" "${out}"
            DEPENDS ozm_version_gen "${V_DESCRIPTION}"
            COMMENT "Version image of ${target}"
            VERBATIM)
        target_sources(${target} PRIVATE "${out}")
    endif()
endfunction()
