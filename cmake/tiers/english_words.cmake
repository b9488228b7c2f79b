# The shipped English word list must be exactly what its generator makes
# from the installed SCOWL lists and documentation packages (installed by
# tools/setup.sh), the catalogue packages that the Singlish map tier
# downloads into the build folder, and one half of apt's package index
# (names, descriptions, and apt-file's Contents lists); tavrin-convert
# tells which corpus words transliterate into Sinhala words. The first
# test regenerates the list into the build folder, the second compares; a
# missing package fails the first test with a line that names it, and a
# Debian update of a source package or of the index (or Contents lists
# that apt-file has not fetched) makes the comparison report itself
# skipped, naming what changed.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND)
  set(_english_words_fresh "${CMAKE_BINARY_DIR}/english_words.generated.txt")
  set(_english_words_fresh_lock "${CMAKE_BINARY_DIR}/english_words.generated.lock")
  add_test(NAME english_words_generate
    COMMAND ${Python3_EXECUTABLE} "${CMAKE_SOURCE_DIR}/tools/english/make_english_words.py"
            --scowl /usr/share/dict/scowl --cache "${CMAKE_BINARY_DIR}/catalogue-debs"
            --convert $<TARGET_FILE:tavrin-convert>
            --out "${_english_words_fresh}" --lock "${_english_words_fresh_lock}" --quiet)
  set_tests_properties(english_words_generate PROPERTIES
    LABELS data FIXTURES_REQUIRED singlish_catalogues FIXTURES_SETUP english_words_fresh
    TIMEOUT 600)
  add_test(NAME english_words_matches_generator
    COMMAND ${Python3_EXECUTABLE} "${CMAKE_SOURCE_DIR}/tools/compare_generated.py"
            "${CMAKE_SOURCE_DIR}/data/english_words.txt" "${_english_words_fresh}"
            "${CMAKE_SOURCE_DIR}/tools/english/sources.lock" "${_english_words_fresh_lock}"
            "python3 tools/english/make_english_words.py --cache build/catalogue-debs --convert build/tavrin-convert")
  set_tests_properties(english_words_matches_generator PROPERTIES
    LABELS data FIXTURES_REQUIRED english_words_fresh SKIP_RETURN_CODE 77)
  add_test(NAME english_words_tools
    COMMAND ${Python3_EXECUTABLE} -m unittest discover -s "${CMAKE_SOURCE_DIR}/tools/english"
            -p "test_*.py")
  set_tests_properties(english_words_tools PROPERTIES LABELS unit
    ENVIRONMENT "TAVRIN_CONVERT=$<TARGET_FILE:tavrin-convert>")
else()
  message(WARNING "python3 not found: the english_words generator tests are not registered")
endif()
