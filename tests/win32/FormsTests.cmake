# The forms side of the class library on real windows. Its test layouts are stored Shift-JIS, as
# the program's are.
include(${PROJECT_SOURCE_DIR}/cmake/ShiftJis.cmake)
set(test_layout_dir ${CMAKE_CURRENT_BINARY_DIR}/layouts)
file(GLOB test_layouts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/layouts/*.layout)
shiftjis_files(converted_layouts ${test_layout_dir} ${test_layouts})
add_custom_target(test_layouts DEPENDS ${converted_layouts})

add_library(forms_test_resources OBJECT layouts/layouts.rc)
target_include_directories(forms_test_resources PRIVATE ${test_layout_dir})
set_source_files_properties(layouts/layouts.rc PROPERTIES OBJECT_DEPENDS "${converted_layouts}")
add_dependencies(forms_test_resources test_layouts)

add_executable(win32_forms_tests FormsTest.cpp $<TARGET_OBJECTS:forms_test_resources>)
target_link_libraries(win32_forms_tests PRIVATE classlib test_support GTest::gtest_main)
# A name with capitals and two dots, for the application title's rule.
set_target_properties(win32_forms_tests PROPERTIES OUTPUT_NAME Win32Forms.Tests)
add_wine_test(win32_forms_tests wine LOCK session)
