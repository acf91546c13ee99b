# The flags every target of the tree is built with, on one interface target that each target links
# (PRIVATE): warnings (errors unless WARNINGS_AS_ERRORS is off), the sanitizers (SANITIZE) and the
# hardening of cmake/hardening.cmake. Nothing is set for the whole directory tree, so what a target
# is built with shows in its own link list. check_build_flags(), called once every room is added,
# fails the configure for a target that was made without them.
option(SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# Every warning fails the build, so none can pile up unseen. Turn it off only to look at a
# newer compiler's findings: -DWARNINGS_AS_ERRORS=OFF.
option(WARNINGS_AS_ERRORS "Treat compiler warnings as errors" ON)

add_library(orvela_build_flags INTERFACE)
if(SANITIZE)
    target_compile_options(orvela_build_flags INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(orvela_build_flags INTERFACE -fsanitize=address,undefined)
endif()
target_compile_options(orvela_build_flags INTERFACE -Wall -Wextra -Wno-unused-parameter)
include(${CMAKE_CURRENT_LIST_DIR}/hardening.cmake)
if(WARNINGS_AS_ERRORS)
    target_compile_options(orvela_build_flags INTERFACE -Werror)
endif()

# Fails the configure when a target that compiles or links code (a program or a library of any
# kind, below DIRECTORY) does not link orvela_build_flags.
function(check_build_flags directory)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
            get_target_property(links ${target} LINK_LIBRARIES)
            if(NOT "orvela_build_flags" IN_LIST links)
                message(FATAL_ERROR "${target} (${directory}) does not link orvela_build_flags: "
                                    "add target_link_libraries(${target} PRIVATE orvela_build_flags)")
            endif()
        endif()
    endforeach()
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        check_build_flags(${subdirectory})
    endforeach()
endfunction()
