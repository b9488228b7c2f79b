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

# The tavrin-convert test of the Wijesekera and FM subcommands runs the built program.
if(TARGET convert_wj_fm_test AND TARGET tavrin-convert)
  target_compile_definitions(convert_wj_fm_test PRIVATE TAVRIN_CONVERT_EXE="$<TARGET_FILE:tavrin-convert>")
  add_dependencies(convert_wj_fm_test tavrin-convert)
endif()
