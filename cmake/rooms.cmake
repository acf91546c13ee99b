# Helpers shared by the rooms of the tree.

# room_tests(LABEL [PROGRAM NAME] [EXTRA_LABELS ...] [LIBS ...] [DEPENDS ...])
# Builds every tests/*.cpp of the calling folder into one test program named LABEL_tests (or
# NAME), and registers each test case with CTest under the label LABEL; the EXTRA_LABELS go on
# every test of the calling folder as well.
# DEPENDS names targets the tests run (programs, server libraries): each one that exists is built
# before the test program.
function(room_tests label)
    cmake_parse_arguments(RT "" "PROGRAM" "EXTRA_LABELS;LIBS;DEPENDS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(NOT sources)
        return()
    endif()
    set(program ${label}_tests)
    if(RT_PROGRAM)
        set(program ${RT_PROGRAM})
    endif()
    add_executable(${program} ${sources})
    target_link_libraries(${program} PRIVATE ${RT_LIBS} GTest::gtest GTest::gtest_main)
    target_compile_definitions(${program} PRIVATE
        TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
        BUILD_LIB_DIR="${CMAKE_BINARY_DIR}/lib"
        BUILD_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
    foreach(target IN LISTS RT_DEPENDS)
        if(TARGET ${target})
            add_dependencies(${program} ${target})
        endif()
    endforeach()
    # The extra labels go on every test of the calling folder (the test properties take one label).
    if(RT_EXTRA_LABELS)
        set_property(DIRECTORY APPEND PROPERTY LABELS ${RT_EXTRA_LABELS})
    endif()
    gtest_discover_tests(${program}
        PROPERTIES LABELS ${label}
        DISCOVERY_TIMEOUT 60
        DISCOVERY_MODE PRE_TEST)
endfunction()
