# The shipped English word list must be exactly what its generator makes
# from the installed SCOWL lists (Debian package "scowl", installed by
# tools/setup.sh). The first test regenerates the list into the build
# folder, the second compares; a missing package fails the first test
# with a line that names it.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND)
  set(_english_words_fresh "${CMAKE_BINARY_DIR}/english_words.generated.txt")
  add_test(NAME english_words_generate
    COMMAND ${Python3_EXECUTABLE} "${CMAKE_SOURCE_DIR}/tools/english/make_english_words.py"
            --scowl /usr/share/dict/scowl --out "${_english_words_fresh}" --quiet)
  set_tests_properties(english_words_generate PROPERTIES
    LABELS data FIXTURES_SETUP english_words_fresh)
  add_test(NAME english_words_matches_generator
    COMMAND ${CMAKE_COMMAND} -E compare_files
            "${CMAKE_SOURCE_DIR}/data/english_words.txt" "${_english_words_fresh}")
  set_tests_properties(english_words_matches_generator PROPERTIES
    LABELS data FIXTURES_REQUIRED english_words_fresh)
else()
  message(WARNING "python3 not found: the english_words generator tests are not registered")
endif()
