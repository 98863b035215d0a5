cmake_minimum_required(VERSION 3.25)

# Checks that executables load no web-engine library: none of their DT_NEEDED entries names
# libQt6WebEngine*, libQt6WebChannel* or libQt6Quick* (which the web engine brings).
#   cmake -DFILES=<executable>[;<executable>...] -P CheckNoWebEngine.cmake
# Every such entry is reported as "<file>: needs <library>", and the check fails if there is any.

find_program(READELF readelf REQUIRED)
set(faults)
foreach(file IN LISTS FILES)
    execute_process(COMMAND ${READELF} --dynamic --wide ${file}
        OUTPUT_VARIABLE dynamic ERROR_VARIABLE problem RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "readelf could not read ${file}: ${problem}")
    endif()
    string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" needed "${dynamic}")
    if(NOT needed)
        message(FATAL_ERROR "${file} names no shared library at all; is it a dynamically linked executable?")
    endif()
    foreach(entry IN LISTS needed)
        string(REGEX REPLACE ".*\\[([^]]*)\\].*" "\\1" library "${entry}")
        if(library MATCHES "^libQt6(WebEngine|WebChannel|Quick)")
            list(APPEND faults "${file}: needs ${library}")
        endif()
    endforeach()
endforeach()

if(faults)
    foreach(fault IN LISTS faults)
        message(NOTICE "${fault}")
    endforeach()
    message(FATAL_ERROR "The core must not load the web engine: link what needs it into the dashboard.")
endif()
message(STATUS "No web-engine library is loaded by: ${FILES}")
