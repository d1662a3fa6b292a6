# GoogleTest's header is compiled once for all the tests of a build rather than once for each of
# their sources, where it took more than a second of each. The header is precompiled with the
# tests' own options (test_options), so that the compiler takes it for every test; a test built
# otherwise fails the build with -Winvalid-pch rather than parse the header again unnoticed.
# Host builds only: mingw's g++ loses the system-header mark of the C library's inline functions
# in a precompiled header, and then warns (as errors) about GoogleTest's string copies there.
# The declarations of the paths the tests are given (cmake/TestPaths.cmake) come with it.
# Written only when missing, so that a new configure does not make its object out of date.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/gtest_header.cpp CONTENT "")
add_library(gtest_header OBJECT ${CMAKE_BINARY_DIR}/gtest_header.cpp)
target_link_libraries(gtest_header PRIVATE test_options GTest::gtest)
target_precompile_headers(gtest_header PRIVATE <gtest/gtest.h> <TestPaths.h>)

# use_gtest_header(TARGET...): these GoogleTest executables or libraries take the shared header.
function(use_gtest_header)
    foreach(target IN LISTS ARGN)
        target_precompile_headers(${target} REUSE_FROM gtest_header)
    endforeach()
endfunction()
