# The Debian packages (`cpack -G DEB` in build/), split as Debian splits a library:
#
#   libplatform-<name>1   one per runtime library, named after its SONAME, with a shlibs file
#   liborvela-dev         headers, orvela.pc, the CMake package, the development links
#   orvela-servers        the servers and controls (LIB/orvela) and regsvr, registered
#                         machine-wide by its maintainer scripts
#   orvela                the programs: orvela, mailpeek, formhost
#   python3-orvela        the Python package
#
# each with a -dbgsym package of its detached debug symbols. Included by cmake/install.cmake,
# whose variables (components, libraries, folders, version, maintainer) it reads.
set(debian_dir ${CMAKE_SOURCE_DIR}/packaging/debian)
set(debian_out ${CMAKE_BINARY_DIR}/packaging/debian)

# The public libraries a target links, followed through static and interface libraries.
function(linked_public_libraries target out)
    set(found "")
    set(queue ${target})
    set(seen "")
    while(queue)
        list(POP_FRONT queue current)
        if(current IN_LIST seen OR NOT TARGET ${current})
            continue()
        endif()
        list(APPEND seen ${current})
        if(NOT current STREQUAL target AND current IN_LIST public_libraries)
            list(APPEND found ${current})
        endif()
        get_target_property(type ${current} TYPE)
        set(links "")
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
            get_target_property(direct ${current} LINK_LIBRARIES)
            if(direct)
                list(APPEND links ${direct})
            endif()
        endif()
        get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
        if(interface)
            list(APPEND links ${interface})
        endif()
        foreach(link IN LISTS links)
            # $<LINK_ONLY:x> and other wrappers: the target's name is what counts here.
            string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" link "${link}")
            list(APPEND queue ${link})
        endforeach()
    endwhile()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# Component DEPENDS: the library packages of what the targets link, plus `extra` components.
function(component_depends component targets extra)
    set(depends ${extra})
    foreach(target IN LISTS targets)
        linked_public_libraries(${target} libraries)
        foreach(library IN LISTS libraries)
            library_component(${library} library_component)
            if(NOT library_component STREQUAL component)
                list(APPEND depends ${library_component})
            endif()
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES depends)
    string(TOUPPER ${component} upper)
    set(CPACK_COMPONENT_${upper}_DEPENDS ${depends} PARENT_SCOPE)
endfunction()

# Each package's copyright and changelog.Debian.gz, in /usr/share/doc/PACKAGE.
set(DEB_VERSION ${deb_version})
set(DEB_MAINTAINER "${ORVELA_MAINTAINER}")
configure_file(${debian_dir}/changelog.in ${debian_out}/changelog @ONLY)
gzip_for_install(${debian_out}/changelog changelog.Debian changelog_gz)
function(package_docs component package)
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/copyright
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
    install(FILES ${changelog_gz}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
    # lintian's overrides for the package, each with its reason on the line above it: those
    # of every package of the suite, then the package's own.
    file(READ ${debian_dir}/lintian-overrides overrides)
    if(EXISTS ${debian_dir}/lintian-overrides.${package})
        file(READ ${debian_dir}/lintian-overrides.${package} own)
        string(APPEND overrides "${own}")
    endif()
    string(REPLACE "@PACKAGE@" "${package}" overrides "${overrides}")
    file(WRITE ${debian_out}/lintian/${package} "${overrides}")
    install(FILES ${debian_out}/lintian/${package}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT ${component})
    string(TOUPPER ${component} upper)
    set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package} PARENT_SCOPE)
endfunction()

# The old single package: every package that takes over one of its files replaces it.
set(old_package "orvela-suite (<< ${PROJECT_VERSION}-1~)")
set(lintian_overrides "")

set(CPACK_COMPONENTS_ALL "")
foreach(target IN LISTS public_libraries)
    library_component(${target} component)
    string(TOUPPER ${component} upper)
    get_target_property(output ${target} OUTPUT_NAME)
    if(NOT output)
        set(output ${target})
    endif()
    set(package lib${output}${PROJECT_VERSION_MAJOR})
    if(output MATCHES "[0-9]$")
        set(package lib${output}-${PROJECT_VERSION_MAJOR})
    endif()
    package_docs(${component} ${package})
    list(APPEND CPACK_COMPONENTS_ALL ${component})
    set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION libs)
    set(CPACK_DEBIAN_${upper}_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_${upper}_PACKAGE_CONTROL_EXTRA ${debian_dir}/triggers)
    get_target_property(folder ${target} SOURCE_DIR)
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${folder})
    set(CPACK_DEBIAN_${upper}_DESCRIPTION
        "Orvela suite runtime library: ${output}\nThe Orvela suite reads stored e-mail messages and hosts visual controls\nover its own automation runtime (interfaces, dispatch, type libraries and\na class registry).\n\nThis package holds the shared library lib${output}.so.${PROJECT_VERSION_MAJOR},\nbuilt from ${folder}/ of the suite's source.")
    component_depends(${component} ${target} "")
endforeach()

package_docs(servers orvela-servers)
package_docs(programs orvela)
package_docs(development liborvela-dev)
list(APPEND CPACK_COMPONENTS_ALL servers programs development)
if(python_component)
    package_docs(python python3-orvela)
    list(APPEND CPACK_COMPONENTS_ALL python)
endif()

# orvela-servers: registers its servers machine-wide after installing and removes them before
# they go; on purge the machine's registry goes when nothing else is in its folder.
set(server_library_paths "")
foreach(target IN LISTS server_libraries)
    get_target_property(output ${target} OUTPUT_NAME)
    if(NOT output)
        set(output ${target})
    endif()
    string(APPEND server_library_paths
           " ${CPACK_PACKAGING_INSTALL_PREFIX}/${server_dir}/lib${output}.so")
endforeach()
string(STRIP "${server_library_paths}" SERVER_LIBRARY_PATHS)
foreach(script postinst prerm postrm)
    configure_file(${debian_dir}/${script}.in ${debian_out}/${script} @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
set(CPACK_DEBIAN_SERVERS_PACKAGE_CONTROL_EXTRA
    ${debian_out}/postinst ${debian_out}/prerm ${debian_out}/postrm)
set(CPACK_DEBIAN_SERVERS_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_SERVERS_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_SERVERS_PACKAGE_BREAKS "${old_package}")
set(CPACK_DEBIAN_SERVERS_PACKAGE_REPLACES "${old_package}")
set(CPACK_DEBIAN_SERVERS_DESCRIPTION
    "Orvela message reader and the suite's visual controls\nThe server libraries of the Orvela suite, loaded through the class registry by\nclass id or ProgID: Orvela, the message reader (Orvela.Message and its\nobjects), and the controls Dialix (rolling digit counter), LumoMeter (sound\nlevel meter and recorder), Pictavo (thumbnail uploader over FTP) and Sonello\n(WAV player), with the uploader's image box, FTP client and file dialog.\n\nThe package registers them in the machine's class registry\n(/var/lib/platform/registry.db) when it is configured and removes them when it\nis removed. It also holds regsvr, which does that for any server library.")
set(server_targets ${server_libraries} regsvr)
component_depends(servers "${server_targets}" "")

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_BREAKS "${old_package}")
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_REPLACES "${old_package}")
# The form host opens documents and links through the desktop's opener.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "xdg-utils")
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION
    "Mail viewer, form host and command-line reader of the Orvela suite\nThe programs of the Orvela suite:\n - mailpeek, a small viewer that walks folders and shows the subject, plain\n   text body, mailer and attachments of stored e-mail files (.eml);\n - formhost, a container that places the suite's visual controls on a form,\n   sets their properties and saves the form;\n - orvela, a command-line client that prints what the reader finds in\n   messages, as text or JSON, and extracts their attachments.")
component_depends(programs "mailpeek;formhost;orvela-cli" servers)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_BREAKS "${old_package}")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_REPLACES "${old_package}")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "Orvela message reader: development files\nHeaders (under /usr/include/orvela), the pkg-config file orvela.pc and the\nCMake package Orvela (find_package(Orvela), target Orvela::Orvela) for\nprograms that create the Orvela message reader's objects through the class\nregistry and call them through their interfaces.")
# A client creates the reader's objects, which the servers package registers.
component_depends(development "${development_libraries}" servers)
foreach(library IN LISTS development_libraries)
    library_component(${library} library_component)
    list(APPEND CPACK_COMPONENT_DEVELOPMENT_DEPENDS ${library_component})
endforeach()
list(REMOVE_DUPLICATES CPACK_COMPONENT_DEVELOPMENT_DEPENDS)

if(python_component)
    execute_process(COMMAND /usr/bin/python3 -c "import sys; print('%d.%d' % sys.version_info[:2])"
                    OUTPUT_VARIABLE python_version OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REGEX REPLACE "^([0-9]+)\\.([0-9]+)$" "\\2" python_minor "${python_version}")
    math(EXPR python_next "${python_minor} + 1")
    string(REGEX REPLACE "\\.[0-9]+$" ".${python_next}" python_next_version "${python_version}")
    set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS ON)
    # The native module is built for this interpreter's ABI only.
    set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
        "python3 (>= ${python_version}~), python3 (<< ${python_next_version})")
    set(CPACK_DEBIAN_PYTHON_PACKAGE_BREAKS "${old_package}")
    set(CPACK_DEBIAN_PYTHON_PACKAGE_REPLACES "${old_package}")
    set(CPACK_DEBIAN_PYTHON_DESCRIPTION
        "Python 3 access to the Orvela suite's automation objects\nThe Python package `${python_package}` creates any class of the Orvela suite's\nclass registry by ProgID and calls it late bound, by the names of its type\ninformation: named and optional arguments, by-reference values, dates, byte\narrays and arrays work both ways, and failures raise exceptions. A headless\nhost places the suite's controls without a display.")
    component_depends(python ${python_package}_native servers)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_PACKAGE_NAME orvela)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ORVELA_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_SOURCE orvela)
set(CPACK_PACKAGE_CONTACT "${ORVELA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORVELA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds this build's own libraries where they were built; the packages that hold
# them are named by the component dependencies.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
# A shlibs file for every package with a versioned public library (CPack has no per-package
# setting; the servers' and the Python module's libraries have no version and get none).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# What Debian's tools do differently from CPack is mended once the packages are made: ldconfig
# by trigger (packaging/debian/triggers) instead of maintainer scripts, and the debug packages'
# md5sums and documentation link.
set(CPACK_POST_BUILD_SCRIPTS ${debian_dir}/finish-packages.cmake)
include(CPack)
