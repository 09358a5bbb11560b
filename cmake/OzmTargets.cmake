# Helpers every folder uses to declare its targets the same way.

# OZM_SKIPPED_FOLDERS: regular expressions over folder paths relative to the project's root
# (tests/platform, bench, ...); a folder that matches one is not added. A target's build set-up
# fills it with what does not exist there.

# Whether `dir`, a folder below the current one, is left out of this build.
function(ozm_folder_skipped dir result)
    file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/${dir}")
    set(skipped FALSE)
    foreach(pattern ${OZM_SKIPPED_FOLDERS})
        if(relative MATCHES "${pattern}")
            set(skipped TRUE)
        endif()
    endforeach()
    set(${result} ${skipped} PARENT_SCOPE)
endfunction()

# Adds a folder when it has a CMakeLists.txt yet.
function(ozm_add_subdirectory dir)
    ozm_folder_skipped(${dir} skipped)
    if(NOT skipped AND EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
        add_subdirectory(${dir})
    endif()
endfunction()

# Adds every subfolder that has a CMakeLists.txt (tests/, bench/ and fuzz/ hold one per library).
function(ozm_add_subdirectories)
    file(GLOB children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
    list(SORT children)
    foreach(child ${children})
        if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${child}")
            ozm_add_subdirectory(${child})
        endif()
    endforeach()
endfunction()

# ozm_add_test(NAME name SOURCES ... LIBS ... [THREADED] [LABELS ...] [ENVIRONMENT ...])
# One GoogleTest executable, registered with ctest as one test. THREADED suites also run under
# ThreadSanitizer in `./dev test` (label "threaded").
function(ozm_add_test)
    cmake_parse_arguments(T "THREADED;NO_MAIN" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    if(T_NO_MAIN)
        target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
    else()
        target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    endif()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set(labels ${T_LABELS})
    if(T_THREADED)
        list(APPEND labels threaded)
        add_dependencies(threaded_tests ${T_NAME})
    endif()
    if(labels)
        set_tests_properties(${T_NAME} PROPERTIES LABELS "${labels}")
    endif()
    if(T_ENVIRONMENT)
        set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${T_ENVIRONMENT}")
    endif()
    if(T_TIMEOUT)
        set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
    endif()
endfunction()

# ozm_add_fuzzer(NAME name SOURCES ... LIBS ...): a libFuzzer target, built only with -DOZM_FUZZ=ON.
function(ozm_add_fuzzer)
    cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
    if(NOT OZM_FUZZ)
        return()
    endif()
    add_executable(${F_NAME} ${F_SOURCES})
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/fuzz")
    add_dependencies(fuzz_targets ${F_NAME})
endfunction()

# ozm_add_benchmark(NAME name SOURCES ... LIBS ...): a Google Benchmark program in build/<type>/bench/<lib>/.
function(ozm_add_benchmark)
    cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
    if(NOT TARGET benchmark::benchmark)
        return()
    endif()
    add_executable(${B_NAME} ${B_SOURCES})
    target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
