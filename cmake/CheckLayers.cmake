cmake_minimum_required(VERSION 3.25)

# Checks that no source file includes a layer above its own.
#   cmake -DROOT=<folder holding the layers' folders> -P CheckLayers.cmake
# The layers, from the top: dashboard → main → commands → auth → vfs → platform → platform/win32 → base.
# A file may include its own layer and any layer below it. The two bottom layers are also Qt-free: they
# are built with mingw-w64 against Win32 and the standard library alone. Only the dashboard includes
# the web engine's headers (and the web channel's and Qt Quick's that come with it): the core, main
# and everything below it, must never load the web engine.
# Every upward include is reported as "file:line: includes <header> (<layer> is above <layer>)",
# and the check fails if there is any.

get_filename_component(ROOT "${ROOT}" ABSOLUTE)
if(NOT IS_DIRECTORY "${ROOT}")
    message(FATAL_ERROR "Pass the source folder: cmake -DROOT=<src> -P CheckLayers.cmake")
endif()

# From the bottom. A longer folder comes before the shorter one it starts with, so that it is matched first.
set(layers base platform/win32 platform vfs auth commands main dashboard)
set(qt_free_layers base platform/win32)
set(web_engine_layers dashboard)
set(web_engine_headers "^(QtWebEngine|QWebEngine|QtWebChannel|QWebChannel|QtQuick|QQuick)")

# The layer of a path relative to ROOT, or "" for one outside every layer.
function(layer_of path out)
    set(found "")
    foreach(layer IN LISTS layers)
        if(path MATCHES "^${layer}/")
            set(found ${layer})
            break()
        endif()
    endforeach()
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/*.h" "${ROOT}/*.cpp" "${ROOT}/*.h.in")
list(SORT files)
set(faults)
foreach(file IN LISTS files)
    layer_of("${file}" own)
    if(own STREQUAL "")
        continue()
    endif()
    list(FIND layers ${own} own_rank)
    # One list element a line: the characters that CMake's lists treat specially are of no use here.
    file(READ "${ROOT}/${file}" text)
    string(REGEX REPLACE "[][;\\]" "_" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(number 0)
    foreach(line IN LISTS lines)
        math(EXPR number "${number} + 1")
        if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
            set(header ${CMAKE_MATCH_1})
            layer_of("${header}" target)
            if(target STREQUAL "")
                continue()
            endif()
            list(FIND layers ${target} target_rank)
            if(target_rank GREATER own_rank)
                list(APPEND faults "${file}:${number}: includes ${header} (${target} is above ${own})")
            endif()
        elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<(Q[A-Za-z]*)")
            set(qt_header ${CMAKE_MATCH_1})
            if(own IN_LIST qt_free_layers)
                list(APPEND faults "${file}:${number}: includes <${qt_header}> (${own} is free of Qt)")
            elseif(qt_header MATCHES "${web_engine_headers}" AND NOT own IN_LIST web_engine_layers)
                list(APPEND faults "${file}:${number}: includes <${qt_header}> (${own} never loads the web engine)")
            endif()
        endif()
    endforeach()
endforeach()

if(faults)
    foreach(fault IN LISTS faults)
        message(NOTICE "${fault}")
    endforeach()
    list(LENGTH faults count)
    list(JOIN layers " < " order)
    message(FATAL_ERROR "${count} include(s) above point up through the layers (${order}), or bring the web "
                        "engine into the core. Move what both sides need down to the lowest layer that uses it, "
                        "and what needs the web engine into the dashboard.")
endif()
list(LENGTH files count)
message(STATUS "The includes of ${count} files follow the layers.")
