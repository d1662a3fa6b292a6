# test_paths(<target> <NAME> <path> [<NAME> <path>...]): NAME, in the test code of <target>, is a
# C string holding the path (generator expressions allowed), as a definition NAME="path" would
# be. The paths lie in a generated source of the target's own rather than in its compile lines,
# which then name no build folder: test objects are the same in every build folder, and the
# compiler cache shares them (tests/CMakeLists.txt). Every test source sees the declarations,
# TEST_PATHS_HEADER, before its own first line: through the precompiled GoogleTest header in the
# host builds, as a forced include in the cross build.
# Found through the include path (as <TestPaths.h> in the precompiled header, whose text then
# names no build folder either).
set(TEST_PATHS_HEADER ${CMAKE_BINARY_DIR}/test-paths/TestPaths.h)
include_directories(${CMAKE_BINARY_DIR}/test-paths)

function(test_paths target)
    set(pairs ${ARGN})
    set(source "// Generated: the paths the test code of ${target} is given.\n")
    string(APPEND source "#include <TestPaths.h>\n")
    # Named after the target too: a library of test code and a test that links it may each be
    # given a path of the same name.
    string(MAKE_C_IDENTIFIER "test_path_${target}" prefix)
    while(pairs)
        list(POP_FRONT pairs name path)
        string(APPEND source "const char ${prefix}_${name}[] = \"${path}\";\n")
        target_compile_definitions(${target} PRIVATE ${name}=${prefix}_${name})
        set_property(GLOBAL APPEND PROPERTY TEST_PATH_SYMBOLS ${prefix}_${name})
    endwhile()
    set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}-paths.cpp)
    file(GENERATE OUTPUT ${file} CONTENT "${source}")
    target_sources(${target} PRIVATE ${file})
    set_source_files_properties(${file} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# The declarations of every name given, written once all the tests' folders are read (and only
# when they change, so that a new configure rebuilds nothing).
function(write_test_paths_header)
    get_property(symbols GLOBAL PROPERTY TEST_PATH_SYMBOLS)
    list(SORT symbols)
    set(text "// Generated: the paths test code is given (cmake/TestPaths.cmake).\n#pragma once\n")
    foreach(symbol IN LISTS symbols)
        string(APPEND text "extern const char ${symbol}[];\n")
    endforeach()
    file(CONFIGURE OUTPUT ${TEST_PATHS_HEADER} CONTENT "${text}")
endfunction()
cmake_language(DEFER CALL write_test_paths_header)
