# Installation: `cmake --install build --prefix P` lays the suite out as a Linux library and its
# programs, and `cpack -G DEB` (run in build/) makes a Debian package of that layout.
#
#   P/bin                      mailpeek, formhost, orvela, regsvr
#   P/lib                      the platform runtime, the server and control libraries
#   P/include                  orvela/orvela.h and the automation and registry headers it needs
#   P/lib/cmake/Orvela         find_package(Orvela): the imported target Orvela::Orvela
#   P/lib/pkgconfig/orvela.pc  pkg-config --cflags --libs orvela
#   P/share/...                desktop entries, icons, manual pages
#   P/lib/python3/dist-packages/orvela       the Python package (when it was built), under /usr;
#   P/lib/python3.X/dist-packages/orvela     under any other prefix (Debian's interpreter searches
#                                            /usr/local/lib/python3.X/dist-packages)
#
# Programs and libraries find each other relative to where they lie ($ORIGIN), wherever P is.
include(GNUInstallDirs)
set(CMAKE_INSTALL_RPATH "$ORIGIN:$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")

set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

# Everything that a program or a server needs at run time, if it was built.
set(install_libraries
    platform-automation platform-registry platform-host platform-host-qt platform-sound
    platform-shell orvela orvela-archive dialix lumometer pictavo sonello)
# The outside controls of the uploader: every shared library of platform/outside.
if(EXISTS ${CMAKE_SOURCE_DIR}/platform/outside/CMakeLists.txt)
    get_property(outside_targets DIRECTORY ${CMAKE_SOURCE_DIR}/platform/outside
                 PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS outside_targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "SHARED_LIBRARY" AND NOT target MATCHES "test|fixture")
            list(APPEND install_libraries ${target})
        endif()
    endforeach()
endif()
foreach(target IN LISTS install_libraries)
    if(TARGET ${target})
        set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
        install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime)
    endif()
endforeach()
foreach(target mailpeek formhost orvela-cli regsvr)
    if(TARGET ${target})
        set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
        install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
    endif()
endforeach()

# What a client compiles against.
install(FILES ${CMAKE_SOURCE_DIR}/reader/include/orvela/orvela.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvela COMPONENT development)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/platform/automation/include/automation
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(FILES ${CMAKE_SOURCE_DIR}/platform/registry/include/registry/objbase.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/registry COMPONENT development)

# find_package(Orvela) and pkg-config.
include(CMakePackageConfigHelpers)
configure_package_config_file(${CMAKE_SOURCE_DIR}/packaging/OrvelaConfig.cmake.in
    ${CMAKE_BINARY_DIR}/packaging/OrvelaConfig.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Orvela
    PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/packaging/OrvelaConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/packaging/OrvelaConfig.cmake
              ${CMAKE_BINARY_DIR}/packaging/OrvelaConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Orvela COMPONENT development)
# The .pc file names its prefix relative to its own place, so the tree can move.
configure_file(${CMAKE_SOURCE_DIR}/packaging/orvela.pc.in ${CMAKE_BINARY_DIR}/packaging/orvela.pc
               @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/orvela.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# Desktop entries, icons and manual pages.
install(FILES packaging/applications/mailpeek.desktop packaging/applications/formhost.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT runtime)
install(FILES packaging/icons/mailpeek.svg packaging/icons/formhost.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT runtime)
install(FILES packaging/man/mailpeek.1 packaging/man/formhost.1 packaging/man/orvela.1
              packaging/man/regsvr.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)

# The Python package, for Debian's interpreter. Debian's Python searches lib/python3/dist-packages
# under /usr (where packages install) and lib/python3.X/dist-packages under /usr/local, so the folder
# is chosen from the prefix given at install time (cpack installs into a staging folder that ends in
# /usr). The native module lies four levels below P, whichever folder it is.
if(TARGET orvela_native)
    install(CODE "
        if(CMAKE_INSTALL_PREFIX MATCHES \"(^|/)usr/?$\")
            set(ORVELA_PYTHON_DIR ${CMAKE_INSTALL_LIBDIR}/python3/dist-packages/orvela)
        else()
            set(ORVELA_PYTHON_DIR ${CMAKE_INSTALL_LIBDIR}/${python_version_dir}/dist-packages/orvela)
        endif()" COMPONENT runtime)
    set_target_properties(orvela_native orvela_archive_native PROPERTIES
        INSTALL_RPATH "$ORIGIN/../../../../${CMAKE_INSTALL_LIBDIR}")
    install(TARGETS orvela_native orvela_archive_native
            LIBRARY DESTINATION \${ORVELA_PYTHON_DIR}
            COMPONENT runtime)
    install(DIRECTORY ${CMAKE_SOURCE_DIR}/python/orvela/
            DESTINATION \${ORVELA_PYTHON_DIR}
            COMPONENT runtime FILES_MATCHING PATTERN "*.py" PATTERN "*.pyi" PATTERN "py.typed")
endif()

# The Debian package: its dependencies are the run-time libraries of the packages scripts/setup
# installs for building; it registers its servers machine-wide after installing and removes them
# before it goes.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvela-suite)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Orvela suite developers <orvela@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Message reader library, its viewer and four visual controls over an automation runtime")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6widgets6, libsqlite3-0, libcurl4, libpulse0, libsndfile1, libsecret-1-0, libsodium23, libgif7, xdg-utils")
set(server_library_paths "")
foreach(target IN LISTS install_libraries)
    if(TARGET ${target} AND NOT target MATCHES "^platform-")
        get_target_property(output ${target} OUTPUT_NAME)
        if(NOT output)
            set(output ${target})
        endif()
        string(APPEND server_library_paths
               " ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/lib${output}.so")
    endif()
endforeach()
string(STRIP "${server_library_paths}" SERVER_LIBRARY_PATHS)
foreach(script postinst prerm)
    configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/${script}.in
                   ${CMAKE_BINARY_DIR}/packaging/debian/${script} @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_BINARY_DIR}/packaging/debian/postinst ${CMAKE_BINARY_DIR}/packaging/debian/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
