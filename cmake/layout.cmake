# Where an installation puts things (GNUInstallDirs), read by the rooms and cmake/install.cmake.
#
# The library folder is lib/<multiarch> on Debian (lib/x86_64-linux-gnu), as Debian's own builds
# pass it, whatever the prefix: `cpack` packages this build for /usr, and `cmake --install` to
# another prefix keeps the same layout below it. -DCMAKE_INSTALL_LIBDIR=... sets another.
if(CMAKE_LIBRARY_ARCHITECTURE AND EXISTS /etc/debian_version
   AND (NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR} OR CMAKE_INSTALL_LIBDIR STREQUAL "lib"))
    set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH
        "Object code libraries (LIBDIR)" FORCE)
endif()
include(GNUInstallDirs)
# The servers and controls: a private folder, as they are loaded by path from the class registry.
set(server_dir ${CMAKE_INSTALL_LIBDIR}/orvela)
# The Python package: its folder under python/ and its native module's target <name>_native.
set(python_package orvela)
set(python_dir lib/python3/dist-packages)
