# Runs each of the SUITES (test programs, ';'-separated) by hand in a stand-in user's home that
# holds the window's settings and Qt's file-dialog history, then checks that every file there is
# byte for byte as it was, that nothing was added, and that the user's TMPDIR is empty again.
# WORK_DIR is emptied first.
set(home "${WORK_DIR}/home")
set(tmp "${WORK_DIR}/tmp")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${home}/.config/Kestrelbay" "${tmp}")
file(WRITE "${home}/.config/Kestrelbay/Kestrelbay.conf"
     "[General]\ndisplayName=Users own\norientation=horizontal\n")
file(WRITE "${home}/.config/QtProject.conf"
     "[FileDialog]\nhistory=file:///home/user/Pictures\nlastVisited=file:///home/user/Pictures\n")

function(snapshot out)
    file(GLOB_RECURSE files LIST_DIRECTORIES true RELATIVE "${home}" "${home}/*")
    list(SORT files)
    set(entries)
    foreach(file IN LISTS files)
        if(IS_DIRECTORY "${home}/${file}")
            list(APPEND entries "${file}/")
        else()
            file(SHA256 "${home}/${file}" digest)
            list(APPEND entries "${file} ${digest}")
        endif()
    endforeach()
    set(${out} "${entries}" PARENT_SCOPE)
endfunction()

snapshot(before)
foreach(suite IN LISTS SUITES)
    execute_process(
        COMMAND "${CMAKE_COMMAND}" -E env --unset=XDG_CACHE_HOME --unset=XDG_DATA_HOME
                --unset=XDG_STATE_HOME --unset=XDG_RUNTIME_DIR --unset=QT_QPA_PLATFORM
                "HOME=${home}" "XDG_CONFIG_HOME=${home}/.config" "TMPDIR=${tmp}" "${suite}"
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${suite} failed (${result}):\n${output}")
    endif()
endforeach()
snapshot(after)

if(NOT before STREQUAL after)
    string(REPLACE ";" "\n  " before "${before}")
    string(REPLACE ";" "\n  " after "${after}")
    message(FATAL_ERROR "the suites changed the user's home\nbefore:\n  ${before}\nafter:\n  ${after}")
endif()
file(GLOB left "${tmp}/*")
if(left)
    message(FATAL_ERROR "the suites left files in the user's TMPDIR: ${left}")
endif()
