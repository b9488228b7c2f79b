# Crash tier: a helper that saves the user's files in a loop, and a test that
# kills it with SIGKILL at random moments and checks every file afterwards.
if(NOT WIN32 AND NOT TAVRIN_FUZZ)
  add_executable(torn_write_helper ${CMAKE_SOURCE_DIR}/tests/crash/torn_write_helper.cpp)
  target_link_libraries(torn_write_helper PRIVATE tavrin-core)
  tavrin_warnings(torn_write_helper)

  add_executable(torn_write_test ${CMAKE_SOURCE_DIR}/tests/crash/torn_write_test.cpp)
  target_link_libraries(torn_write_test PRIVATE tavrin-core GTest::gtest GTest::gtest_main)
  target_compile_definitions(torn_write_test PRIVATE
    TAVRIN_TORN_WRITE_HELPER="$<TARGET_FILE:torn_write_helper>")
  add_dependencies(torn_write_test torn_write_helper)
  tavrin_warnings(torn_write_test)
  add_test(NAME crash.torn_writes COMMAND torn_write_test)
  set_tests_properties(crash.torn_writes PROPERTIES LABELS crash TIMEOUT 900)
endif()
