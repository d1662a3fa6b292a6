# The update set as the build needs it, read from the one list the program compiles
# (payload/UpdateSet.h): UPDATE_SET_RESOURCES (EXE DAT DAT2 GRA3) and UPDATE_SET_FILES
# (KALDOREN.EXE ...), in the order the update applies them.
set(update_set_header ${PROJECT_SOURCE_DIR}/payload/UpdateSet.h)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${update_set_header})
file(STRINGS ${update_set_header} update_set_entries
    REGEX "^ *\\{\"[A-Z0-9]+\", L\"[^\"]+\"\\},")
set(UPDATE_SET_RESOURCES)
set(UPDATE_SET_FILES)
foreach(entry IN LISTS update_set_entries)
    string(REGEX MATCH "\\{\"([A-Z0-9]+)\", L\"([^\"]+)\"\\}" _ "${entry}")
    list(APPEND UPDATE_SET_RESOURCES ${CMAKE_MATCH_1})
    list(APPEND UPDATE_SET_FILES ${CMAKE_MATCH_2})
endforeach()
list(LENGTH UPDATE_SET_FILES update_set_count)
if(NOT update_set_count EQUAL 4)
    message(FATAL_ERROR "payload/UpdateSet.h: ${update_set_count} entries read, not 4")
endif()
