# Installs the build into a folder of its own, as `cmake --install BUILD --prefix PREFIX` does;
# checks the programs, the desktop entry and its MIME type, the icons and both manual pages,
# which must format without a warning in a plain ASCII locale as in a UTF-8 one; then removes every file the
# install manifest names, as the README's uninstall does, and checks that nothing is left.
# The manifest is the component's own, so a manifest of a real install in the build folder stays.
set(prefix "${WORK_DIR}/usr")
set(manifest "${BUILD_DIR}/install_manifest_Unspecified.txt")
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(COMMAND "${CMAKE_COMMAND}" -DCMAKE_INSTALL_PREFIX=${prefix}
                        -DCMAKE_INSTALL_COMPONENT=Unspecified -P "${BUILD_DIR}/cmake_install.cmake"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "installing failed: ${result}")
endif()

set(expected
    bin/kestrelbay bin/kestrelbay-cli share/applications/kestrelbay.desktop
    share/mime/packages/kestrelbay.xml
    share/icons/hicolor/scalable/apps/kestrelbay.svg share/icons/hicolor/256x256/apps/kestrelbay.png
    share/man/man1/kestrelbay.1.gz share/man/man1/kestrelbay-cli.1.gz)
foreach(file IN LISTS expected)
    if(NOT EXISTS "${prefix}/${file}")
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()

foreach(program kestrelbay kestrelbay-cli)
    execute_process(COMMAND "${prefix}/bin/${program}" --version
                    RESULT_VARIABLE result OUTPUT_VARIABLE version)
    if(NOT result EQUAL 0 OR NOT version MATCHES "^${program} ")
        message(FATAL_ERROR "installed ${program} --version: ${result} ${version}")
    endif()
    foreach(locale C C.UTF-8)
        execute_process(COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=${locale} MANPAGER=cat
                                "${MAN}" --warnings -l "${prefix}/share/man/man1/${program}.1.gz"
                        RESULT_VARIABLE result OUTPUT_VARIABLE page ERROR_VARIABLE warnings)
        if(NOT result EQUAL 0 OR NOT warnings STREQUAL "" OR NOT page MATCHES "SYNOPSIS")
            message(FATAL_ERROR "man ${program} in ${locale}: ${result}\n${warnings}")
        endif()
    endforeach()
endforeach()

# The README's uninstall: every file the manifest names.
file(STRINGS "${manifest}" installed)
file(REMOVE ${installed} "${manifest}")
file(GLOB_RECURSE left LIST_DIRECTORIES false "${prefix}/*")
if(left)
    message(FATAL_ERROR "left after removing the manifest's files: ${left}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
