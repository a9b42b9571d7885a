# One static library per source folder: every .cpp/.h/.ui of the folder, globbed so that a new
# file needs no edit here.
function(app_library name)
    cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
    file(GLOB srcs CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.ui)
    set(cpps ${srcs})
    list(FILTER cpps INCLUDE REGEX "\\.cpp$")
    if(NOT cpps)
        # A folder not yet written still links, so the folders above it build.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(${name} INTERFACE ${A_DEPS})
        return()
    endif()
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
    set_target_properties(${name} PROPERTIES AUTOUIC_SEARCH_PATHS ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# One Qt Test executable per test folder, run offscreen by CTest. With SERVER it runs a second
# time as <name>_server, its database tests against the throwaway server; that run is skipped
# (exit code 77) where no server can run. SERVER_FUNCTIONS names the test functions of that run
# when only those concern the statements (the others test what only a file has).
function(app_test name)
    cmake_parse_arguments(A "SERVER" "TIMEOUT" "DEPS;SERVER_FUNCTIONS" ${ARGN})
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_executable(${name} ${srcs})
    target_link_libraries(${name} PRIVATE testsupport Qt6::Test ${A_DEPS})
    add_test(NAME ${name} COMMAND ${name})
    if(NOT A_TIMEOUT)
        set(A_TIMEOUT 600)
    endif()
    set(env "QT_QPA_PLATFORM=offscreen;APP_SOURCE_DIR=${PROJECT_SOURCE_DIR};APP_BIN_DIR=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
    set_tests_properties(${name} PROPERTIES TIMEOUT ${A_TIMEOUT} ENVIRONMENT "${env}")
    if(WIN32)
        # The Windows build is tested under Wine, where no server runs: a test that needs one
        # says so and exits 77.
        set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
    endif()
    if(A_SERVER OR A_SERVER_FUNCTIONS)
        add_test(NAME ${name}_server COMMAND ${name} ${A_SERVER_FUNCTIONS})
        set_tests_properties(${name}_server PROPERTIES TIMEOUT ${A_TIMEOUT}
            ENVIRONMENT "${env};APP_TEST_ENGINE=server" SKIP_RETURN_CODE 77)
    endif()
endfunction()
