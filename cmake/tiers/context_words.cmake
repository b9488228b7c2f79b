# The shipped list of words of both languages (data/context_words.tsv)
# checked against the English list and the map it depends on.
add_executable(context_words_check ${CMAKE_SOURCE_DIR}/tests/data/context_words_check.cpp)
target_link_libraries(context_words_check PRIVATE tavrin-core GTest::gtest GTest::gtest_main)
target_compile_definitions(context_words_check PRIVATE TAVRIN_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/data")
tavrin_warnings(context_words_check)
gtest_discover_tests(context_words_check PROPERTIES LABELS data DISCOVERY_TIMEOUT 60)
