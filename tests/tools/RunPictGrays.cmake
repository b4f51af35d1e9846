# Compiles PictGrays.java into WORK_DIR and runs it on the patched picture of each of the
# comma-separated ORIENTATIONS, with the TwelveMonkeys PICT reader on the class path.
set(jars common-lang common-io common-image imageio-core imageio-metadata imageio-pict)
set(classpath "${WORK_DIR}/classes")
foreach(jar IN LISTS jars)
    if(NOT EXISTS "${JAR_DIR}/${jar}.jar")
        message(FATAL_ERROR "missing ${JAR_DIR}/${jar}.jar (Debian libtwelvemonkeys-java)")
    endif()
    string(APPEND classpath ":${JAR_DIR}/${jar}.jar")
endforeach()

foreach(tool JAVAC JAVA)
    if(NOT EXISTS "${${tool}}")
        message(FATAL_ERROR "no ${tool} found (Debian default-jdk-headless)")
    endif()
endforeach()
execute_process(COMMAND "${JAVAC}" -J-XX:-UsePerfData -d "${WORK_DIR}/classes" "${SOURCE}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "javac failed: ${result}")
endif()
string(REPLACE "," ";" orientations "${ORIENTATIONS}")
foreach(orientation IN LISTS orientations)
    execute_process(COMMAND "${JAVA}" -XX:-UsePerfData -cp "${classpath}" PictGrays
                            "${WORK_DIR}/patched-${orientation}.pict"
                            "${WORK_DIR}/patched-${orientation}.pgm"
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "the ${orientation} picture does not decode to the packed grays")
    endif()
endforeach()
