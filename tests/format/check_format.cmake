file(GLOB_RECURSE sources
    ${ROOT}/src/*.cpp ${ROOT}/src/*.hpp ${ROOT}/tests/*.cpp ${ROOT}/tests/*.hpp
    ${ROOT}/bench/*.cpp ${ROOT}/bench/*.hpp ${ROOT}/tools/*.cpp ${ROOT}/tools/*.hpp)
list(FILTER sources EXCLUDE REGEX "/(node_modules|build)/")
execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror ${sources} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "clang-format would change the files above; run clang-format -i on them")
endif()
