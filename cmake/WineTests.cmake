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

# The displays of 150 % and 200 %: a prefix of its own for each density (Wine reads it once, at a
# program's start, for every program of the prefix), "wine-dpi144" beside "wine", made and served
# only when a test at that density runs. The screen stays the one virtual screen.
set(WINE_OTHER_DENSITIES 144 192)
foreach(dpi ${WINE_OTHER_DENSITIES})
    add_test(NAME wine.Session.dpi${dpi}.Start COMMAND ${CMAKE_BINARY_DIR}/wine-session start)
    add_test(NAME wine.Session.dpi${dpi}.Stop COMMAND ${CMAKE_BINARY_DIR}/wine-session stop)
    set_tests_properties(wine.Session.dpi${dpi}.Start PROPERTIES
        FIXTURES_SETUP wine_session_dpi${dpi} TIMEOUT 300 ENVIRONMENT WINE_LOGPIXELS=${dpi})
    set_tests_properties(wine.Session.dpi${dpi}.Stop PROPERTIES
        FIXTURES_CLEANUP wine_session_dpi${dpi} ENVIRONMENT WINE_LOGPIXELS=${dpi})
endforeach()

include(GoogleTest)

# add_wine_test(<target> <prefix> [LOCK <name>] [OTHER_CODE_PAGES <gtest filter>]
#               [OTHER_DENSITIES <gtest filter>]): registers
# every test of a GoogleTest executable, listed when ctest runs (Wine starts slowly, hence the
# generous timeout). Each test is a process of its own and ctest runs several at once: tests that
# share state no folder can isolate (the user's registry hive, the program's named mutex, the
# screen) name it as their LOCK: "session" for all of these, so that no window of one test covers
# pixels another reads. OTHER_CODE_PAGES registers the tests its filter matches again for each
# other code page a player's system may have, as "<prefix>.cp1252.<test>" (Western) and
# "<prefix>.cp949.<test>" (Korean), run with that code page instead of 932. OTHER_DENSITIES
# likewise registers the tests its filter matches for the displays of 150 % and 200 %, as
# "<prefix>.dpi144.<test>" and "<prefix>.dpi192.<test>", each in the prefix of that density.
function(add_wine_test target prefix)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "LOCK;OTHER_CODE_PAGES;OTHER_DENSITIES" "")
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
    if(arg_OTHER_DENSITIES)
        foreach(dpi ${WINE_OTHER_DENSITIES})
            set(dpi_properties TIMEOUT 300 FIXTURES_REQUIRED wine_session_dpi${dpi})
            if(arg_LOCK)
                list(APPEND dpi_properties RESOURCE_LOCK ${arg_LOCK})
            endif()
            gtest_discover_tests(${target}
                TEST_PREFIX "${prefix}.dpi${dpi}."
                TEST_FILTER "${arg_OTHER_DENSITIES}"
                TEST_LIST ${target}_DPI${dpi}_TESTS
                DISCOVERY_MODE PRE_TEST
                DISCOVERY_TIMEOUT 120
                PROPERTIES ${dpi_properties} ENVIRONMENT WINE_LOGPIXELS=${dpi})
        endforeach()
    endif()
endfunction()
