# Helpers shared by the rooms of the tree.

# room_tests(LABEL SOURCES <tests/...cpp>... [PROGRAM NAME] [EXTRA_LABELS ...] [LIBS ...]
#            [DEPENDS ...])
# Builds the SOURCES (the calling folder's tests, paths relative to it) into one test program named
# LABEL_tests (or NAME), and registers each test case with CTest under the label LABEL; the
# EXTRA_LABELS go on every test of the calling folder as well.
# DEPENDS names targets the tests run (programs, server libraries), wherever in the tree they are
# defined: they are built before the test program.
function(room_tests label)
    cmake_parse_arguments(RT "" "PROGRAM" "SOURCES;EXTRA_LABELS;LIBS;DEPENDS" ${ARGN})
    if(RT_UNPARSED_ARGUMENTS OR NOT RT_SOURCES)
        message(FATAL_ERROR "room_tests(${label} SOURCES ... [PROGRAM NAME] [EXTRA_LABELS ...] "
                            "[LIBS ...] [DEPENDS ...])")
    endif()
    set(program ${label}_tests)
    if(RT_PROGRAM)
        set(program ${RT_PROGRAM})
    endif()
    add_executable(${program} ${RT_SOURCES})
    target_link_libraries(${program} PRIVATE orvela_build_flags ${RT_LIBS} GTest::gtest
                                             GTest::gtest_main)
    target_compile_definitions(${program} PRIVATE
        TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
        BUILD_LIB_DIR="${CMAKE_BINARY_DIR}/lib"
        BUILD_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
    if(RT_DEPENDS)
        add_dependencies(${program} ${RT_DEPENDS})
    endif()
    # The extra labels go on every test of the calling folder (the test properties take one label).
    if(RT_EXTRA_LABELS)
        set_property(DIRECTORY APPEND PROPERTY LABELS ${RT_EXTRA_LABELS})
    endif()
    gtest_discover_tests(${program}
        PROPERTIES LABELS ${label}
        DISCOVERY_TIMEOUT 60
        DISCOVERY_MODE PRE_TEST)
endfunction()
