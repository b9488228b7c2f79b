# Fast typing into Wine's notepad with the real Tavrin.exe, label e2e: a
# sample of the generated sentences at 30 ms a key against the text that
# tavrin-convert keys gives for the same keys, and the Wijesekera layout
# typed at 15 and at 100 ms a key. The whole batch and the run with every
# core busy are run by hand (tests/e2e/fast_typing.py says how). The tests
# share the Wine bench of wine.cmake; this file is read before that one, so
# they are added at the end of the directory, once the bench's fixture
# exists.
function(tavrin_add_fast_typing)
  if(NOT TEST wine.bench.start OR NOT Python3_Interpreter_FOUND)
    return()  # the Wine tiers are off on this machine (wine.cmake says why)
  endif()
  set(driver ${CMAKE_SOURCE_DIR}/tests/e2e/fast_typing.py)
  set(common --bench ${TAVRIN_WINE_STATE_DIR} --build ${TAVRIN_WIN_BUILD_DIR}
             --native ${CMAKE_BINARY_DIR} --data ${CMAKE_SOURCE_DIR}/data)
  # The first 12 sentences answer choosers in all three ways (digit,
  # Escape, typing on).
  add_test(NAME e2e.fast_typing.sentences
           COMMAND ${Python3_EXECUTABLE} ${driver} ${common}
                   --work ${CMAKE_BINARY_DIR}/e2e/fast_typing.sentences --count 12 --delay 30 sentences)
  add_test(NAME e2e.fast_typing.wijesekera
           COMMAND ${Python3_EXECUTABLE} ${driver} ${common}
                   --work ${CMAKE_BINARY_DIR}/e2e/fast_typing.wijesekera wijesekera)
  set_tests_properties(e2e.fast_typing.sentences e2e.fast_typing.wijesekera PROPERTIES
    LABELS e2e FIXTURES_REQUIRED wine_bench RESOURCE_LOCK wine_display TIMEOUT 150
    FAIL_REGULAR_EXPRESSION "^FAIL ")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL tavrin_add_fast_typing)
