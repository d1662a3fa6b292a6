# Wine as the emulator of the cross build: a wrapper beside a private prefix in this build
# folder; the session (prefix and one persistent wineserver) as CTest fixtures; and
# add_wine_test() for a GoogleTest executable discovered and run through the wrapper. With them,
# `ctest` on a virtual screen is the whole Wine suite.
set(WINE_ROOT ${CMAKE_BINARY_DIR}/wine)
foreach(script wine-run wine-session)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/${script}.in ${CMAKE_BINARY_DIR}/${script} @ONLY
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                         WORLD_READ WORLD_EXECUTE)
endforeach()

# Every Wine test requires the session: its prefix is made (about 15 s, once per build folder)
# and its server started before the first, and the server ends after the last.
add_test(NAME wine.Session.Start COMMAND ${CMAKE_BINARY_DIR}/wine-session start)
add_test(NAME wine.Session.Stop COMMAND ${CMAKE_BINARY_DIR}/wine-session stop)
set_tests_properties(wine.Session.Start PROPERTIES FIXTURES_SETUP wine_session TIMEOUT 300)
set_tests_properties(wine.Session.Stop PROPERTIES FIXTURES_CLEANUP wine_session)

include(GoogleTest)

# add_wine_test(<target> <prefix> [LOCK <name>] [OTHER_CODE_PAGES <gtest filter>]): registers
# every test of a GoogleTest executable, listed when ctest runs (Wine starts slowly, hence the
# generous timeout). Each test is a process of its own and ctest runs several at once: tests that
# share state no folder can isolate (the user's registry hive, the program's named mutex, the
# screen) name it as their LOCK: "session" for all of these, so that no window of one test covers
# pixels another reads. OTHER_CODE_PAGES registers the tests its filter matches again for each
# other code page a player's system may have, as "<prefix>.cp1252.<test>" (Western) and
# "<prefix>.cp949.<test>" (Korean), run with that code page instead of 932.
function(add_wine_test target prefix)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "LOCK;OTHER_CODE_PAGES" "")
    set(properties TIMEOUT 300 FIXTURES_REQUIRED wine_session)
    if(arg_LOCK)
        list(APPEND properties RESOURCE_LOCK ${arg_LOCK})
    endif()
    gtest_discover_tests(${target}
        TEST_PREFIX "${prefix}."
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 120
        PROPERTIES ${properties})
    if(arg_OTHER_CODE_PAGES)
        foreach(code_page 1252 949)
            gtest_discover_tests(${target}
                TEST_PREFIX "${prefix}.cp${code_page}."
                TEST_FILTER "${arg_OTHER_CODE_PAGES}"
                TEST_LIST ${target}_CP${code_page}_TESTS
                DISCOVERY_MODE PRE_TEST
                DISCOVERY_TIMEOUT 120
                PROPERTIES ${properties}
                    ENVIRONMENT WINE_CODE_PAGE=${code_page})
        endforeach()
    endif()
endfunction()
