# The layout of every C++ file of the repository (.clang-format).
find_program(TAVRIN_CLANG_FORMAT clang-format)
add_test(NAME format.check COMMAND ${CMAKE_SOURCE_DIR}/tools/check-format.sh)
set_tests_properties(format.check PROPERTIES LABELS format TIMEOUT 300)
if(TAVRIN_CLANG_FORMAT)
  set_tests_properties(format.check PROPERTIES ENVIRONMENT "CLANG_FORMAT=${TAVRIN_CLANG_FORMAT}")
endif()
