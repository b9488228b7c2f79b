# Fuzzing tier.
#
# A clang build folder configured with -DTAVRIN_FUZZ=ON builds one libFuzzer
# program per fuzz/*_fuzzer.cpp, with AddressSanitizer and
# UndefinedBehaviorSanitizer, and registers a bounded run of each (label
# `fuzz`). The ordinary native build registers the same label as tests that
# configure and build such a clang folder inside its own build folder
# (fuzz-clang/) and run the fuzzers there, so one ctest covers the tier.

option(TAVRIN_FUZZ "Build the libFuzzer programs (clang only)" OFF)
set(TAVRIN_FUZZ_SECONDS 20 CACHE STRING "Seconds each fuzzer runs under ctest")

file(GLOB TAVRIN_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzzer.cpp)
set(TAVRIN_FUZZ_RUNNER ${CMAKE_SOURCE_DIR}/fuzz/run-fuzzer.sh)

function(tavrin_fuzz_run_test name binary)
  add_test(NAME fuzz.${name}
    COMMAND ${TAVRIN_FUZZ_RUNNER} ${binary} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name}
            ${CMAKE_BINARY_DIR}/fuzz-work/${name} ${TAVRIN_FUZZ_SECONDS})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 600 ${ARGN})
endfunction()

if(TAVRIN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TAVRIN_FUZZ needs clang: CC=clang CXX=clang++ cmake -DTAVRIN_FUZZ=ON ...")
  endif()
  # The core is instrumented for coverage and both sanitizers; whatever links
  # it (fuzzers, and the unit tests if built here) gets the sanitizer runtimes.
  set(TAVRIN_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=undefined
      -fno-omit-frame-pointer)
  target_compile_options(tavrin-core PRIVATE -fsanitize=fuzzer-no-link ${TAVRIN_FUZZ_SANITIZERS})
  target_link_options(tavrin-core INTERFACE -fsanitize=address,undefined)

  add_custom_target(fuzzers)
  foreach(src IN LISTS TAVRIN_FUZZ_SOURCES)
    get_filename_component(stem ${src} NAME_WE)
    string(REGEX REPLACE "_fuzzer$" "" name ${stem})
    add_executable(${stem} ${src})
    target_link_libraries(${stem} PRIVATE tavrin-core)
    target_include_directories(${stem} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz)
    target_compile_options(${stem} PRIVATE -fsanitize=fuzzer ${TAVRIN_FUZZ_SANITIZERS})
    target_link_options(${stem} PRIVATE -fsanitize=fuzzer,address,undefined)
    tavrin_warnings(${stem})
    add_dependencies(fuzzers ${stem})
    tavrin_fuzz_run_test(${name} $<TARGET_FILE:${stem}>)
  endforeach()
else()
  find_program(TAVRIN_CLANGXX NAMES clang++ clang++-14)
  find_program(TAVRIN_CLANG NAMES clang clang-14)
  if(TAVRIN_CLANGXX AND TAVRIN_CLANG AND TAVRIN_FUZZ_SOURCES)
    set(fuzz_dir ${CMAKE_BINARY_DIR}/fuzz-clang)
    add_test(NAME fuzz.build
      COMMAND ${CMAKE_SOURCE_DIR}/fuzz/build-fuzzers.sh ${CMAKE_SOURCE_DIR} ${fuzz_dir}
              ${TAVRIN_CLANG} ${TAVRIN_CLANGXX})
    set_tests_properties(fuzz.build PROPERTIES LABELS fuzz TIMEOUT 1800 FIXTURES_SETUP fuzzers_built)
    foreach(src IN LISTS TAVRIN_FUZZ_SOURCES)
      get_filename_component(stem ${src} NAME_WE)
      string(REGEX REPLACE "_fuzzer$" "" name ${stem})
      tavrin_fuzz_run_test(${name} ${fuzz_dir}/${stem} FIXTURES_REQUIRED fuzzers_built)
    endforeach()
  else()
    message(STATUS "clang not found: the fuzz tier is not registered (install clang and libclang-rt-14-dev)")
  endif()
endif()
