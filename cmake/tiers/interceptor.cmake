# The text-conversion tests run the tavrin-convert program itself.
if(TARGET convert_text_test AND TARGET tavrin-convert)
  target_compile_definitions(convert_text_test PRIVATE
    TAVRIN_CONVERT_EXE="$<TARGET_FILE:tavrin-convert>")
  add_dependencies(convert_text_test tavrin-convert)
endif()
if(TARGET convert_keys_test AND TARGET tavrin-convert)
  target_compile_definitions(convert_keys_test PRIVATE
    TAVRIN_CONVERT_EXE="$<TARGET_FILE:tavrin-convert>")
  add_dependencies(convert_keys_test tavrin-convert)
endif()

# The interpreter is entered from several threads. The ordinary build also
# builds its tests with ThreadSanitizer in a folder of its own (tsan/) and
# runs them there (label `tsan`); any race report fails the test.
set(TAVRIN_TSAN_TESTS interceptor_test wijesekera_path_test chooser_test)
if(TAVRIN_SANITIZE STREQUAL "")
  set(tsan_dir ${CMAKE_BINARY_DIR}/tsan)
  string(REPLACE ";" " " tsan_targets "${TAVRIN_TSAN_TESTS}")
  add_test(NAME tsan.build
    COMMAND sh -c "\"${CMAKE_COMMAND}\" -S \"${CMAKE_SOURCE_DIR}\" -B \"${tsan_dir}\" -G \"${CMAKE_GENERATOR}\" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIN_SANITIZE=thread > /dev/null && \"${CMAKE_COMMAND}\" --build \"${tsan_dir}\" -j2 --target ${tsan_targets}")
  set_tests_properties(tsan.build PROPERTIES LABELS tsan TIMEOUT 1800 FIXTURES_SETUP tsan_built)
  foreach(t IN LISTS TAVRIN_TSAN_TESTS)
    add_test(NAME tsan.${t} COMMAND ${tsan_dir}/${t})
    set_tests_properties(tsan.${t} PROPERTIES LABELS tsan TIMEOUT 600
      FIXTURES_REQUIRED tsan_built
      ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1 exitcode=66")
  endforeach()
endif()
