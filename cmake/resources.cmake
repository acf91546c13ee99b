# Resources embedded in a library's binary.
#
# embed_resources(<target> [<name>]
#     [RESOURCE <TYPE> <ID> <FILE>] ...      a file's bytes as resource TYPE, number ID
#     [STRING <ID> <TEXT>] ...               an entry of the string table
#     [VERSION <KEY> <VALUE> ...])           version information
#
# TYPE is a name such as TYPELIB, REGISTRY or BITMAP; a library's type library is TYPELIB 1.
# VERSION takes FILEVERSION and PRODUCTVERSION as four dotted numbers ("1.0.0.1") and any number
# of texts by name (FileDescription, ProductDescription, CompanyName, ProductName,
# LegalCopyright, ...). Texts cannot hold ';' (CMake splits lists there): put such a text into a
# file and embed it with RESOURCE.
#
# The resources are packed at build time into one blob in the ELF section ".platform_rsrc" of the
# target (marked to be kept by a linker that drops unreferenced sections), laid out as include/registry/resources.h describes, and read back from the file without
# running any of its code (registry::ReadResources). Changing a resource file rebuilds the target;
# a file made by a custom command of the same folder is made first. Call it once per target.
# <name> only names the generated files; it defaults to the target's name.

function(_embed_resources_write path content)
    if(EXISTS "${path}")
        file(READ "${path}" old)
        if(old STREQUAL content)
            return()
        endif()
    endif()
    file(WRITE "${path}" "${content}")
endfunction()

function(_embed_resources_check_path path)
    if(path MATCHES "[\"\\\\\n]")
        message(FATAL_ERROR "embed_resources: cannot embed a file whose path holds a quote, a backslash or a line break: ${path}")
    endif()
endfunction()

# Emits one resource record into the assembler text held in the caller's variable `asm`.
macro(_embed_resources_record type id file)
    if(NOT "${type}" MATCHES "^[A-Za-z0-9_]+$")
        message(FATAL_ERROR "embed_resources: resource type '${type}' must be letters, digits or _")
    endif()
    if(NOT "${id}" MATCHES "^[0-9]+$")
        message(FATAL_ERROR "embed_resources: resource id '${id}' must be a number")
    endif()
    _embed_resources_check_path("${file}")
    string(LENGTH "${type}" _tlen)
    math(EXPR _n "${_n} + 1")
    string(APPEND asm
        "\t.long ${_tlen}\\n\"\n\"\t.ascii \\\"${type}\\\"\\n\"\n"
        "\"\t.long ${id}\\n\"\n\"\t.long .Lrsrc_${_n}_end - .Lrsrc_${_n}_begin\\n\"\n"
        "\".Lrsrc_${_n}_begin:\\n\"\n\"\t.incbin \\\"${file}\\\"\\n\"\n"
        "\".Lrsrc_${_n}_end:\\n\"\n\"")
    list(APPEND _depends "${file}")
endmacro()

# Handles the fields of one keyword of embed_resources (variables kind and fields).
macro(_embed_resources_group)
    list(LENGTH fields nf)
    if(kind STREQUAL "RESOURCE")
        math(EXPR rem "${nf} % 3")
        if(NOT rem EQUAL 0)
            message(FATAL_ERROR "embed_resources(${target}): RESOURCE takes TYPE ID FILE")
        endif()
        while(fields)
            list(POP_FRONT fields type id file)
            get_filename_component(file "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
            get_source_file_property(generated "${file}" GENERATED)
            if(NOT EXISTS "${file}" AND NOT generated)
                message(FATAL_ERROR "embed_resources(${target}): no file ${file}")
            endif()
            _embed_resources_record("${type}" "${id}" "${file}")
        endwhile()
    elseif(kind STREQUAL "STRING")
        math(EXPR rem "${nf} % 2")
        if(nf EQUAL 0 OR NOT rem EQUAL 0)
            message(FATAL_ERROR "embed_resources(${target}): STRING takes ID TEXT")
        endif()
        while(fields)
            list(POP_FRONT fields id text)
            set(file "${dir}/string_${id}.txt")
            _embed_resources_write("${file}" "${text}")
            _embed_resources_record(STRING "${id}" "${file}")
        endwhile()
    elseif(kind STREQUAL "VERSION")
        set(have_version TRUE)
        math(EXPR rem "${nf} % 2")
        if(nf EQUAL 0 OR NOT rem EQUAL 0)
            message(FATAL_ERROR "embed_resources(${target}): VERSION takes KEY VALUE pairs")
        endif()
        while(fields)
            list(POP_FRONT fields key value)
            if(key STREQUAL "FILEVERSION")
                set(file_version "${value}")
            elseif(key STREQUAL "PRODUCTVERSION")
                set(product_version "${value}")
            else()
                if(NOT key MATCHES "^[A-Za-z0-9_]+$")
                    message(FATAL_ERROR "embed_resources(${target}): version key '${key}' must be letters, digits or _")
                endif()
                list(APPEND version_texts "${key}")
                set(file "${dir}/version_${key}.txt")
                _embed_resources_write("${file}" "${value}")
            endif()
        endwhile()
    endif()
endmacro()

function(embed_resources target)
    set(args ${ARGN})
    set(name ${target})
    list(LENGTH args count)
    if(count GREATER 0)
        list(GET args 0 first)
        if(NOT first MATCHES "^(RESOURCE|STRING|VERSION)$")
            set(name ${first})
            list(REMOVE_AT args 0)
        endif()
    endif()
    set(dir "${CMAKE_CURRENT_BINARY_DIR}/${name}_resources")
    file(MAKE_DIRECTORY "${dir}")

    set(asm "")
    set(_n 0)
    set(_depends "")
    set(file_version "0.0.0.0")
    set(product_version "0.0.0.0")
    set(version_texts "")
    set(have_version FALSE)
    # Walk the arguments, handing each keyword's fields to _embed_resources_group.
    set(kind "")
    set(fields "")
    foreach(arg IN LISTS args ITEMS "RESOURCE")
        if(arg MATCHES "^(RESOURCE|STRING|VERSION)$")
            if(NOT kind STREQUAL "")
                _embed_resources_group()
            endif()
            set(kind "${arg}")
            set(fields "")
        else()
            list(APPEND fields "${arg}")
        endif()
    endforeach()

    if(have_version)
        foreach(v file_version product_version)
            if(NOT "${${v}}" MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
                message(FATAL_ERROR "embed_resources(${target}): ${v} '${${v}}' is not four dotted numbers")
            endif()
            string(REPLACE "." ", " ${v}_list "${${v}}")
        endforeach()
        # The version record: eight 16-bit numbers, then key and value texts, each ended by NUL.
        math(EXPR _n "${_n} + 1")
        string(APPEND asm
            "\t.long 7\\n\"\n\"\t.ascii \\\"VERSION\\\"\\n\"\n\"\t.long 1\\n\"\n"
            "\"\t.long .Lrsrc_${_n}_end - .Lrsrc_${_n}_begin\\n\"\n\".Lrsrc_${_n}_begin:\\n\"\n"
            "\"\t.short ${file_version_list}, ${product_version_list}\\n\"\n\"")
        foreach(key IN LISTS version_texts)
            set(file "${dir}/version_${key}.txt")
            _embed_resources_check_path("${file}")
            string(APPEND asm
                "\t.ascii \\\"${key}\\\"\\n\"\n\"\t.byte 0\\n\"\n"
                "\"\t.incbin \\\"${file}\\\"\\n\"\n\"\t.byte 0\\n\"\n\"")
            list(APPEND _depends "${file}")
        endforeach()
        string(APPEND asm ".Lrsrc_${_n}_end:\\n\"\n\"")
    endif()

    string(CONCAT source "/* Resources of ${target}, written by embed_resources() in cmake/resources.cmake. */\n"
        "__asm__(\n"
        "\"\t.pushsection .platform_rsrc,\\\"aR\\\"\\n\"\n"
        "\"\t.balign 8\\n\"\n"
        "\".Lrsrc_blob_begin:\\n\"\n"
        "\"\t.ascii \\\"PLRSRC\\\"\\n\"\n"
        "\"\t.byte 0, 1\\n\"\n"
        "\"\t.long .Lrsrc_blob_end - .Lrsrc_blob_begin\\n\"\n"
        "\"\t.long ${_n}\\n\"\n"
        "\"${asm}"
        ".Lrsrc_blob_end:\\n\"\n"
        "\"\t.popsection\\n\"\n"
        ");\n")
    set(generated "${dir}/resources.c")
    _embed_resources_write("${generated}" "${source}")
    set_source_files_properties("${generated}" PROPERTIES OBJECT_DEPENDS "${_depends}")
    target_sources(${target} PRIVATE "${generated}")
endfunction()
