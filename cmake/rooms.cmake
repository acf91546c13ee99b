# Helpers shared by the rooms of the tree.

# room_tests(LABEL [LIBS ...])
# Builds every tests/*.cpp of the calling folder into one test program named LABEL_tests, and
# registers each test case with CTest under the label LABEL.
function(room_tests label)
    cmake_parse_arguments(RT "" "" "LIBS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(NOT sources)
        return()
    endif()
    add_executable(${label}_tests ${sources})
    target_link_libraries(${label}_tests PRIVATE ${RT_LIBS} GTest::gtest GTest::gtest_main)
    target_compile_definitions(${label}_tests PRIVATE
        TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
        BUILD_LIB_DIR="${CMAKE_BINARY_DIR}/lib"
        BUILD_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
    gtest_discover_tests(${label}_tests
        PROPERTIES LABELS ${label}
        DISCOVERY_TIMEOUT 60
        DISCOVERY_MODE PRE_TEST)
endfunction()
