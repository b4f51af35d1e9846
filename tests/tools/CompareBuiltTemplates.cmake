# Runs the template builder into OUT_DIR and fails unless each file it writes is byte for
# byte the committed template in RESOURCES.
file(REMOVE_RECURSE "${OUT_DIR}")
execute_process(COMMAND "${BUILDER}" "${OUT_DIR}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the template builder failed: ${result}")
endif()
foreach(name LONGNAME-H-LONGNAME LONGNAME-V-LONGNAME)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files
                            "${OUT_DIR}/${name}.pkg" "${RESOURCES}/${name}.pkg"
                    RESULT_VARIABLE differs)
    if(NOT differs EQUAL 0)
        message(FATAL_ERROR "${name}.pkg differs from the builder's output; rebuild it with "
                            "kestrelbay-template-builder ${RESOURCES}")
    endif()
endforeach()
