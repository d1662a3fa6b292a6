# shiftjis_files(<out-var> <dir> <file>...): rules that store each UTF-8 source file (a layout)
# as Shift-JIS in <dir> under its own name, as the program's resources hold their texts; sets
# <out-var> to the files made.
function(shiftjis_files OUT_VAR DIR)
    set(made)
    foreach(source IN LISTS ARGN)
        get_filename_component(name ${source} NAME)
        add_custom_command(OUTPUT ${DIR}/${name}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${DIR}
            COMMAND iconv -f UTF-8 -t CP932 ${source} > ${DIR}/${name}
            DEPENDS ${source}
            COMMENT "Storing ${name} as Shift-JIS")
        list(APPEND made ${DIR}/${name})
    endforeach()
    set(${OUT_VAR} ${made} PARENT_SCOPE)
endfunction()
