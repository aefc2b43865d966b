# The backend modules, bottom first. Each is a directory under src/ and one static library
# lumenvine_<name>, so the link graph enforces the direction
# commands -> sync -> backup -> db -> crypto / models -> errors -> base.
set(lumenvine_modules base errors models crypto db backup sync commands)

# lumenvine_module(NAME SOURCES... DEPENDS targets...): one module's library.
function(lumenvine_module name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
    add_library(lumenvine_${name} STATIC ${ARG_SOURCES})
    target_include_directories(lumenvine_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(lumenvine_${name} PUBLIC ${ARG_DEPENDS} PRIVATE lumenvine_warnings)
endfunction()

# lumenvine_add_test(NAME SOURCES... LIBS targets...)
function(lumenvine_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
                                          lumenvine_warnings)
    if(LUMENVINE_UNITY_TESTS)
        set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}")
endfunction()
