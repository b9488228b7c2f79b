# The tavrin-convert end-to-end test runs the built program.
if(TARGET convert_engine_test AND TARGET tavrin-convert)
  target_compile_definitions(convert_engine_test PRIVATE
    TAVRIN_CONVERT_EXE="$<TARGET_FILE:tavrin-convert>")
  add_dependencies(convert_engine_test tavrin-convert)
endif()
