# The shipped FM Abhaya table must be exactly what its generator writes.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND)
  set(_fm_table_fresh "${CMAKE_BINARY_DIR}/fm_abhaya.generated.json")
  add_test(NAME fm_table_generate
    COMMAND ${Python3_EXECUTABLE} "${CMAKE_SOURCE_DIR}/tools/fm_table/make_fm_table.py" "${_fm_table_fresh}")
  set_tests_properties(fm_table_generate PROPERTIES LABELS data FIXTURES_SETUP fm_table_fresh)
  add_test(NAME fm_table_matches_generator
    COMMAND ${CMAKE_COMMAND} -E compare_files "${CMAKE_SOURCE_DIR}/data/fm_abhaya.json" "${_fm_table_fresh}")
  set_tests_properties(fm_table_matches_generator PROPERTIES LABELS data FIXTURES_REQUIRED fm_table_fresh)
else()
  message(WARNING "python3 missing: the FM table generator check is not registered")
endif()
