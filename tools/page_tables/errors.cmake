# errors_ts: the page's copy of the backend's error table, ui/src/i18n/generated/errors.ts.
add_executable(errors_ts ${CMAKE_CURRENT_LIST_DIR}/errors_ts.cpp)
target_link_libraries(errors_ts PRIVATE lumenvine_errors lumenvine_warnings)

set(errors_ts_file ${PROJECT_SOURCE_DIR}/ui/src/i18n/generated/errors.ts)
add_custom_target(errors_ts_update
    COMMAND errors_ts --write ${errors_ts_file}
    COMMENT "Writing ui/src/i18n/generated/errors.ts"
    VERBATIM)
# The page is built from the table as it is now.
if(TARGET lumenvine_ui)
    add_dependencies(lumenvine_ui errors_ts_update)
endif()
if(LUMENVINE_BUILD_TESTS)
    add_test(NAME errors_ts_fresh COMMAND errors_ts --check ${errors_ts_file})
    set_tests_properties(errors_ts_fresh PROPERTIES LABELS core)
endif()
