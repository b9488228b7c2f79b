# The shared Singlish map (data/sinhala_map.json): its generator's own
# tests, a check that the shipped file is what the generator makes from
# the Debian packages, and the evaluation of typed Singlish through
# tavrin-convert with a peer input method (m17n's si-singlish).
#
# The message catalogues are fetched once into the build folder with
# `apt-get download` (nothing is installed); the other sources are the
# packages that tools/apt-packages.txt lists.
find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_FOUND)
  message(WARNING "python3 not found: the Singlish map tests are not registered")
  return()
endif()

set(_map_tools "${CMAKE_SOURCE_DIR}/tools/singlish_map")
set(_map_cache "${CMAKE_BINARY_DIR}/catalogue-debs")

# The peer: typing through libm17n.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(M17N_SHELL QUIET IMPORTED_TARGET m17n-shell)
endif()
if(M17N_SHELL_FOUND)
  add_executable(m17n_type "${_map_tools}/peer/m17n_type.c")
  target_link_libraries(m17n_type PRIVATE PkgConfig::M17N_SHELL)
  target_compile_options(m17n_type PRIVATE -Wall -Wextra)
  set(_map_peer --peer $<TARGET_FILE:m17n_type>)
else()
  message(WARNING "m17n-shell not found: the Singlish evaluation runs without its peer")
  set(_map_peer "")
endif()

add_test(NAME singlish_map_tools
  COMMAND ${Python3_EXECUTABLE} -m unittest discover -s "${_map_tools}" -p "test_*.py")
set_tests_properties(singlish_map_tools PROPERTIES LABELS unit
  ENVIRONMENT "TAVRIN_CONVERT=$<TARGET_FILE:tavrin-convert>;TAVRIN_DATA_DIR=${CMAKE_SOURCE_DIR}/data")

# The reviewed lists of spoken words: well-formed, unique, tiers in order.
foreach(_list spoken_words spoken_verbs)
  add_test(NAME singlish_map_${_list}_list
    COMMAND ${Python3_EXECUTABLE} "${_map_tools}/check_spoken_words.py"
            --list "${_map_tools}/${_list}.tsv")
  set_tests_properties(singlish_map_${_list}_list PROPERTIES LABELS data)
endforeach()

add_test(NAME singlish_map_fetch_catalogues
  COMMAND ${Python3_EXECUTABLE} "${_map_tools}/fetch_catalogues.py" --cache "${_map_cache}")
set_tests_properties(singlish_map_fetch_catalogues PROPERTIES
  LABELS "data;eval" FIXTURES_SETUP singlish_catalogues TIMEOUT 600)

# Regenerate and compare. When Debian has updated a source package since
# the map was made, the comparison is reported as skipped, naming the
# package, instead of failing every build until the map is remade.
set(_map_fresh "${CMAKE_BINARY_DIR}/sinhala_map.generated.json")
set(_map_fresh_lock "${CMAKE_BINARY_DIR}/sinhala_map.generated.lock")
add_test(NAME singlish_map_generate
  COMMAND ${Python3_EXECUTABLE} "${_map_tools}/make_sinhala_map.py"
          --convert $<TARGET_FILE:tavrin-convert> --cache "${_map_cache}"
          --out "${_map_fresh}" --lock "${_map_fresh_lock}" --quiet)
set_tests_properties(singlish_map_generate PROPERTIES LABELS data
  FIXTURES_REQUIRED singlish_catalogues FIXTURES_SETUP singlish_map_fresh TIMEOUT 600)
add_test(NAME singlish_map_matches_generator
  COMMAND ${Python3_EXECUTABLE} "${CMAKE_SOURCE_DIR}/tools/compare_generated.py"
          "${CMAKE_SOURCE_DIR}/data/sinhala_map.json" "${_map_fresh}"
          "${_map_tools}/sources.lock" "${_map_fresh_lock}"
          "python3 tools/singlish_map/make_sinhala_map.py --convert build/tavrin-convert --cache build/catalogue-debs")
set_tests_properties(singlish_map_matches_generator PROPERTIES LABELS data
  FIXTURES_REQUIRED singlish_map_fresh SKIP_RETURN_CODE 77)

# Thresholds a little under the figures the shipped map reaches, so that a
# change of the data that makes typing worse fails here; the colloquial ones
# are for the held-out everyday messages (eval/colloquial.txt). The English sample
# is read from this machine's package index, which Debian's updates change a
# little: its threshold leaves room for that.
add_test(NAME singlish_map_eval
  COMMAND ${Python3_EXECUTABLE} "${_map_tools}/eval/evaluate.py"
          --convert $<TARGET_FILE:tavrin-convert> --data "${CMAKE_SOURCE_DIR}/data"
          --cache "${_map_cache}" ${_map_peer} --check
          --min-careful 0.935 --min-casual 0.775 --max-chooser 0.02 --min-chooser-right 0.95
          --min-english 0.993 --min-english-listed 0.999 --min-english-joined 0.98
          --careful-slack 0.012
          --min-colloquial-careful 0.955 --min-colloquial-casual 0.855 --min-colloquial-chat 0.935
          --max-colloquial-chooser 0.035 --min-colloquial-chooser-right 0.95
          --json "${CMAKE_BINARY_DIR}/singlish_map_eval.json")
set_tests_properties(singlish_map_eval PROPERTIES LABELS eval
  FIXTURES_REQUIRED singlish_catalogues TIMEOUT 900)
