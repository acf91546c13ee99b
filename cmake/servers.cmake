# Server libraries: in-process libraries that the class registry loads by path and that register
# themselves from their own resources (platform/registry/include/registry/server.h).
#
# add_server_library(<name> SOURCES <source>...
#     [RESOURCES <embed_resources arguments>...]
#     [LIBS <library>...])
#
# Builds lib<name>.so from SOURCES, linked (PRIVATE) with LIBS and orvela_build_flags, with hidden
# visibility for everything, inline functions included, and the version script
# cmake/server-exports.map: the library exports exactly DllGetClassObject, DllCanUnloadNow,
# DllRegisterServer and DllUnregisterServer. RESOURCES are embedded as embed_resources() does
# (cmake/resources.cmake). Every server library of the tree, the test servers too, is made here;
# the test server_exports (label packaging) checks each one's exports.
set(server_exports_map ${CMAKE_CURRENT_LIST_DIR}/server-exports.map)

function(add_server_library name)
    cmake_parse_arguments(PARSE_ARGV 1 SL "" "" "SOURCES;RESOURCES;LIBS")
    if(SL_UNPARSED_ARGUMENTS OR NOT SL_SOURCES)
        message(FATAL_ERROR "add_server_library(${name} SOURCES ... [RESOURCES ...] [LIBS ...])")
    endif()
    add_library(${name} SHARED ${SL_SOURCES})
    target_link_libraries(${name} PRIVATE orvela_build_flags ${SL_LIBS})
    set_target_properties(${name} PROPERTIES C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden
                          VISIBILITY_INLINES_HIDDEN ON)
    target_link_options(${name} PRIVATE "LINKER:--version-script=${server_exports_map}")
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${server_exports_map})
    if(SL_RESOURCES)
        embed_resources(${name} ${SL_RESOURCES})
    endif()
    set_property(GLOBAL APPEND PROPERTY ORVELA_SERVER_LIBRARIES ${name})
endfunction()
