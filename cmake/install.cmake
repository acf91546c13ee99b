# Installation: `cmake --install build --prefix P` lays the suite out as Debian lays out a library
# and its programs, and `cpack -G DEB` (run in build/) makes the Debian packages of that layout,
# one per component below (packaging/README.md tells the whole story).
#
#   P/bin                           mailpeek, formhost, orvela, regsvr
#   P/LIB                           the platform runtime libraries (libplatform-*.so.1)
#   P/LIB/orvela                    the server and control libraries, loaded by class id only
#   P/include/orvela                orvela/orvela.h and the automation and registry headers
#   P/LIB/cmake/Orvela              find_package(Orvela): the imported target Orvela::Orvela
#   P/LIB/pkgconfig/orvela.pc       pkg-config --cflags --libs orvela
#   P/lib/python3/dist-packages/    the Python package (when it was built), under /usr;
#   P/lib/python3.X/dist-packages/  under any other prefix (Debian's interpreter searches
#                                   /usr/local/lib/python3.X/dist-packages)
#   P/share/...                     desktop entries, icons, manual pages, copyright, changelog
#
# LIB is lib/<multiarch> on Debian (cmake/layout.cmake). Programs and libraries find each other
# relative to where they lie ($ORIGIN), wherever P is.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

# Debian's version of this build: the upstream version and the packaging revision.
set(ORVELA_DEBIAN_REVISION 1 CACHE STRING "Debian revision of the packages")
set(deb_version ${PROJECT_VERSION}-${ORVELA_DEBIAN_REVISION})
# The packages' maintainer: Debian's own setting (DEBFULLNAME, DEBEMAIL), else the committer of
# the source tree, else the suite's authors.
if(NOT DEFINED CACHE{ORVELA_MAINTAINER})
    set(maintainer "The Orvela suite authors <maintainers@orvela.invalid>")
    if(DEFINED ENV{DEBEMAIL} AND DEFINED ENV{DEBFULLNAME})
        set(maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
    else()
        find_package(Git QUIET)
        if(GIT_FOUND)
            execute_process(COMMAND ${GIT_EXECUTABLE} config user.name
                            WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE git_name
                            OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
            execute_process(COMMAND ${GIT_EXECUTABLE} config user.email
                            WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE git_email
                            OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
            if(git_name AND git_email)
                set(maintainer "${git_name} <${git_email}>")
            endif()
        endif()
    endif()
    set(ORVELA_MAINTAINER "${maintainer}" CACHE STRING
        "Maintainer of the Debian packages, \"Name <address>\"")
endif()

# The runtime libraries: a versioned SONAME each, one package each named after it.
set(public_libraries platform-automation platform-registry platform-host-contract platform-host
                     platform-host-qt orvela-archive platform-sound platform-shell)
# The libraries a client compiles against: their development links go into the -dev package.
set(development_libraries platform-automation platform-registry)
# The servers and controls: loaded by path from the class registry, never linked.
set(server_libraries orvela dialix lumometer pictavo sonello outside-imagebox outside-ftpclient
                     outside-filedialog)
set(library_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Component name of a runtime library (CPack variables take it upper-cased).
function(library_component target out)
    string(REPLACE "-" "_" name "lib_${target}")
    set(${out} ${name} PARENT_SCOPE)
endfunction()

set(library_components "")
foreach(target IN LISTS public_libraries)
    library_component(${target} component)
    list(APPEND library_components ${component})
    set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION}
                          SOVERSION ${PROJECT_VERSION_MAJOR} INSTALL_RPATH "$ORIGIN")
    if(target IN_LIST development_libraries)
        set(namelink NAMELINK_COMPONENT development)
    else()
        set(namelink NAMELINK_SKIP)
    endif()
    install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
            PERMISSIONS ${library_permissions} COMPONENT ${component} ${namelink})
endforeach()
foreach(target IN LISTS server_libraries)
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/..")
    install(TARGETS ${target} LIBRARY DESTINATION ${server_dir}
            PERMISSIONS ${library_permissions} COMPONENT servers NAMELINK_SKIP)
endforeach()
# regsvr travels with the servers: their maintainer scripts register them with it.
foreach(target mailpeek formhost orvela-cli regsvr)
    set(component programs)
    if(target STREQUAL "regsvr")
        set(component servers)
    endif()
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
endforeach()
# Where the client says the reader's server library lies, relative to the program.
file(RELATIVE_PATH server_from_bin ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${server_dir})
target_compile_definitions(orvela-client PRIVATE ORVELA_INSTALLED_SERVER_DIR="${server_from_bin}")

# What a client compiles against, all under one folder of the suite's name.
set(include_root ${CMAKE_INSTALL_INCLUDEDIR}/orvela)
install(FILES ${CMAKE_SOURCE_DIR}/reader/include/orvela/orvela.h
        DESTINATION ${include_root}/orvela COMPONENT development)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/platform/automation/include/automation
        DESTINATION ${include_root} COMPONENT development)
install(FILES ${CMAKE_SOURCE_DIR}/platform/registry/include/registry/objbase.h
        DESTINATION ${include_root}/registry COMPONENT development)

# find_package(Orvela) and pkg-config.
include(CMakePackageConfigHelpers)
set(ORVELA_INCLUDE_ROOT ${include_root})
configure_package_config_file(${CMAKE_SOURCE_DIR}/packaging/OrvelaConfig.cmake.in
    ${CMAKE_BINARY_DIR}/packaging/OrvelaConfig.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Orvela
    PATH_VARS ORVELA_INCLUDE_ROOT CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/packaging/OrvelaConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/packaging/OrvelaConfig.cmake
              ${CMAKE_BINARY_DIR}/packaging/OrvelaConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Orvela COMPONENT development)
# The .pc file names its prefix relative to its own place, so the tree can move.
file(RELATIVE_PATH PC_PREFIX_FROM_PCFILEDIR ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig
     ${CMAKE_INSTALL_PREFIX})
configure_file(${CMAKE_SOURCE_DIR}/packaging/orvela.pc.in ${CMAKE_BINARY_DIR}/packaging/orvela.pc
               @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/orvela.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# Desktop entries, icons and manual pages (compressed, as Debian ships them).
install(FILES packaging/applications/mailpeek.desktop packaging/applications/formhost.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT programs)
install(FILES packaging/icons/mailpeek.svg packaging/icons/formhost.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT programs)
find_program(GZIP_EXECUTABLE gzip REQUIRED)
# Compresses SOURCE into build/packaging/NAME.gz the way Debian does (-9, no name or time stamp).
function(gzip_for_install source name out)
    set(target ${CMAKE_BINARY_DIR}/packaging/gz/${name}.gz)
    get_filename_component(dir ${target} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    execute_process(COMMAND ${GZIP_EXECUTABLE} -9n -c ${source} OUTPUT_FILE ${target}
                    COMMAND_ERROR_IS_FATAL ANY)
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    set(${out} ${target} PARENT_SCOPE)
endfunction()
foreach(page mailpeek formhost orvela regsvr)
    gzip_for_install(${CMAKE_SOURCE_DIR}/packaging/man/${page}.1 man/${page}.1 compressed)
    set(component programs)
    if(page STREQUAL "regsvr")
        set(component servers)
    endif()
    install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endforeach()

# The Python package, for Debian's interpreter. Debian's Python searches lib/python3/dist-packages
# under /usr (where packages install) and lib/python3.X/dist-packages under /usr/local, so the folder
# is chosen from the prefix given at install time (cpack installs into a staging folder that ends in
# /usr). The native modules lie four levels below P, whichever folder it is.
set(python_component "")
if(TARGET ${python_package}_native)
    set(python_component python)
    install(CODE "
        if(CMAKE_INSTALL_PREFIX MATCHES \"(^|/)usr/?$\")
            set(ORVELA_PYTHON_DIR ${python_dir}/${python_package})
        else()
            set(ORVELA_PYTHON_DIR lib/${python_version_dir}/dist-packages/${python_package})
        endif()" COMPONENT python)
    set_target_properties(${python_package}_native orvela_archive_native PROPERTIES
        INSTALL_RPATH "$ORIGIN/../../../../${CMAKE_INSTALL_LIBDIR}")
    install(TARGETS ${python_package}_native orvela_archive_native
            LIBRARY DESTINATION \${ORVELA_PYTHON_DIR}
            PERMISSIONS ${library_permissions} COMPONENT python)
    install(FILES ${python_package_files} DESTINATION \${ORVELA_PYTHON_DIR} COMPONENT python)
endif()

include(${CMAKE_SOURCE_DIR}/packaging/debian/packages.cmake)
