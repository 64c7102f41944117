# The program's resources come from one description, resources/brindlework.rc.
#
# - Windows: windres compiles the .rc into an object that the program and the test binaries link.
# - Elsewhere: at build time this same file, run as a script (cmake -P), reads the .rc and writes a
#   C++ source that holds each bitmap's bytes and registers them with the layer's resource table
#   (platform/user/resources.h) before main() runs. Nothing is read from disk at run time.
#
# The native reader understands the lines the project uses:
#     NAME BITMAP "file.bmp"        (NAME a C identifier, or a number for a numeric id)
# plus blank lines and // comments. Any other line stops the build, so a resource can never be
# in the Windows program and silently missing from the native one.

if(CMAKE_SCRIPT_MODE_FILE)
    # Run as a script, the file has no project to take its policies from.
    cmake_minimum_required(VERSION 3.25)
endif()

# bw_rc_bitmaps(rc names_var files_var): the names and absolute file paths of the .rc's bitmaps.
function(bw_rc_bitmaps rc names_var files_var)
    get_filename_component(rc_dir "${rc}" DIRECTORY)
    file(STRINGS "${rc}" lines)
    set(names)
    set(files)
    set(line_number 0)
    foreach(line IN LISTS lines)
        math(EXPR line_number "${line_number} + 1")
        string(STRIP "${line}" line)
        if(line STREQUAL "" OR line MATCHES "^//")
            continue()
        endif()
        if(NOT line MATCHES "^([A-Za-z_][A-Za-z0-9_]*|[0-9]+)[ \t]+BITMAP[ \t]+\"([^\"]+)\"[ \t]*(//.*)?$")
            message(FATAL_ERROR
                "${rc}:${line_number}: the native resource build reads only lines of the form "
                "NAME BITMAP \"file\" and // comments, not: ${line}")
        endif()
        set(name "${CMAKE_MATCH_1}")
        # Resource strings escape a backslash as two; either slash works as a separator here.
        string(REPLACE "\\\\" "/" file "${CMAKE_MATCH_2}")
        if(NOT IS_ABSOLUTE "${file}")
            set(file "${rc_dir}/${file}")
        endif()
        string(TOUPPER "${name}" upper)
        if(upper IN_LIST names)
            message(FATAL_ERROR "${rc}:${line_number}: resource ${name} is named twice")
        endif()
        list(APPEND names "${upper}")
        list(APPEND files "${file}")
    endforeach()
    set(${names_var} "${names}" PARENT_SCOPE)
    set(${files_var} "${files}" PARENT_SCOPE)
endfunction()

# bw_write_resource_source(rc output): the generated C++ source for the .rc's resources.
function(bw_write_resource_source rc output)
    bw_rc_bitmaps("${rc}" names files)
    set(body "")
    set(index 0)
    foreach(name file IN ZIP_LISTS names files)
        if(NOT EXISTS "${file}")
            message(FATAL_ERROR "${rc}: bitmap ${name} names ${file}, which does not exist")
        endif()
        file(READ "${file}" hex HEX)
        string(LENGTH "${hex}" hex_length)
        # RT_BITMAP holds the file without its 14-byte BITMAPFILEHEADER, as windres stores it.
        if(hex_length LESS 28 OR NOT hex MATCHES "^424d")
            message(FATAL_ERROR "${file}: not a .bmp file (no BM file header)")
        endif()
        string(SUBSTRING "${hex}" 28 -1 hex)
        if(name MATCHES "^[0-9]+$")
            set(name_expr "MAKEINTRESOURCEA(${name})")
        else()
            set(name_expr "\"${name}\"")
        endif()
        string(REGEX REPLACE "(................................)" "\\1\n" hex "${hex}")
        string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
        string(REGEX REPLACE "\n$" "" hex "${hex}")
        string(REPLACE "\n" "\n    " hex "${hex}")
        string(APPEND body
            "// ${name}: ${file}\n"
            "alignas(4) const unsigned char g_data${index}[] = {\n    ${hex}\n};\n"
            "ResourceEntry g_entry${index} = {${name_expr}, RT_BITMAP, g_data${index}, "
            "sizeof(g_data${index}), nullptr};\n"
            "[[maybe_unused]] const bool g_registered${index} = ResourceRegister(&g_entry${index});\n\n")
        math(EXPR index "${index} + 1")
    endforeach()
    file(WRITE "${output}"
        "// Generated from ${rc} by cmake/Resources.cmake at build time; do not edit.\n"
        "#include \"platform/user/resources.h\"\n\n"
        "namespace\n{\n\n${body}} // namespace\n")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
    # cmake -DBW_RC=<file.rc> -DBW_OUTPUT=<file.cpp> -P Resources.cmake
    if(NOT BW_RC OR NOT BW_OUTPUT)
        message(FATAL_ERROR "usage: cmake -DBW_RC=<file.rc> -DBW_OUTPUT=<file.cpp> -P ${CMAKE_SCRIPT_MODE_FILE}")
    endif()
    bw_write_resource_source("${BW_RC}" "${BW_OUTPUT}")
    return()
endif()

set(BW_RESOURCES_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

if(WIN32)
    # Here, at the top, so every target that links the compiled resources sees the language.
    enable_language(RC)
endif()

# bw_add_resources(target rc): an OBJECT library holding the .rc's resources, to be linked as
# $<TARGET_OBJECTS:target> into each binary that loads them (objects, never an archive, so the
# linker keeps them even though no code names them).
function(bw_add_resources target rc)
    get_filename_component(rc "${rc}" ABSOLUTE)
    get_filename_component(rc_dir "${rc}" DIRECTORY)
    bw_rc_bitmaps("${rc}" names files)
    # A new line in the .rc can name a new file, so the dependency list is made again.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${rc}")
    if(WIN32)
        add_library(${target} OBJECT "${rc}")
        # windres looks for the files the .rc names in its include path.
        target_include_directories(${target} PRIVATE "${rc_dir}")
        set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${files}")
    else()
        get_filename_component(rc_name "${rc}" NAME_WE)
        set(output "${CMAKE_CURRENT_BINARY_DIR}/${rc_name}_resources.cpp")
        add_custom_command(
            OUTPUT "${output}"
            COMMAND "${CMAKE_COMMAND}" "-DBW_RC=${rc}" "-DBW_OUTPUT=${output}"
                    -P "${BW_RESOURCES_SCRIPT}"
            DEPENDS "${rc}" ${files} "${BW_RESOURCES_SCRIPT}"
            COMMENT "Embedding the resources of ${rc_name}.rc"
            VERBATIM)
        add_library(${target} OBJECT "${output}")
        target_link_libraries(${target} PRIVATE bw_platform_api)
    endif()
endfunction()
