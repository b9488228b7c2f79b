# The Wine tiers of the native build: builds the Windows programs in a cross
# build (build/win), and runs the Win32 GoogleTest binaries (label win32) and
# the end-to-end scenarios (label e2e) under Wine, inside one Xvfb display and
# one warm Wine prefix that a ctest fixture starts and stops.
if(NOT TAVRIN_WINE_TIERS)
  return()
endif()
include(ExternalProject)

set(TAVRIN_WIN_BUILD_DIR ${CMAKE_BINARY_DIR}/win)
set(TAVRIN_WINE_STATE_DIR ${CMAKE_BINARY_DIR}/wine-bench)
set(TAVRIN_WINE_BENCH ${CMAKE_SOURCE_DIR}/tools/wine/bench.sh)

find_program(TAVRIN_MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(TAVRIN_WINE wine)
find_program(TAVRIN_XVFB Xvfb)
find_program(TAVRIN_XDOTOOL xdotool)
find_program(TAVRIN_XDPYINFO xdpyinfo)
find_package(Python3 COMPONENTS Interpreter)

set(_tavrin_wine_missing)
foreach(tool IN ITEMS TAVRIN_MINGW_CXX TAVRIN_WINE TAVRIN_XVFB TAVRIN_XDOTOOL TAVRIN_XDPYINFO)
  if(NOT ${tool})
    list(APPEND _tavrin_wine_missing ${tool})
  endif()
endforeach()
if(NOT Python3_Interpreter_FOUND)
  list(APPEND _tavrin_wine_missing python3)
endif()

if(_tavrin_wine_missing)
  message(STATUS "Wine tiers skipped, missing: ${_tavrin_wine_missing} (tools/setup.sh installs them)")
  add_test(NAME wine.unavailable
           COMMAND ${CMAKE_COMMAND} -E echo "Wine tiers skipped: missing ${_tavrin_wine_missing}")
  set_tests_properties(wine.unavailable PROPERTIES LABELS "win32;e2e"
                       PASS_REGULAR_EXPRESSION "^$" SKIP_REGULAR_EXPRESSION "skipped")
  return()
endif()

# ---- the cross build --------------------------------------------------------
ExternalProject_Add(tavrin-win
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${TAVRIN_WIN_BUILD_DIR}
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64.cmake
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DTAVRIN_WERROR=${TAVRIN_WERROR}
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${TAVRIN_WIN_BUILD_DIR} -j2
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON)

add_custom_target(tavrin-win-dist
  COMMAND ${CMAKE_COMMAND} --build ${TAVRIN_WIN_BUILD_DIR} --target dist
  DEPENDS tavrin-win
  USES_TERMINAL)

# ---- the shared bench: one Xvfb, one warm prefix per ctest run ----------------
add_test(NAME wine.bench.start
         COMMAND ${TAVRIN_WINE_BENCH} start ${TAVRIN_WINE_STATE_DIR} ${TAVRIN_WIN_BUILD_DIR}/tavrin-warmup.exe)
add_test(NAME wine.bench.stop COMMAND ${TAVRIN_WINE_BENCH} stop ${TAVRIN_WINE_STATE_DIR})
set_tests_properties(wine.bench.start PROPERTIES FIXTURES_SETUP wine_bench LABELS "win32;e2e" TIMEOUT 120)
set_tests_properties(wine.bench.stop PROPERTIES FIXTURES_CLEANUP wine_bench LABELS "win32;e2e" TIMEOUT 60)

# ---- win32: the GoogleTest binaries under Wine --------------------------------
file(GLOB _tavrin_win32_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/win32/*_test.cpp)
foreach(src IN LISTS _tavrin_win32_tests)
  get_filename_component(name ${src} NAME_WE)
  add_test(NAME win32.${name}
           COMMAND ${TAVRIN_WINE_BENCH} run ${TAVRIN_WINE_STATE_DIR}
                   ${TAVRIN_WINE} ${TAVRIN_WIN_BUILD_DIR}/${name}.exe --gtest_color=no)
  set_tests_properties(win32.${name} PROPERTIES
    LABELS win32 FIXTURES_REQUIRED wine_bench RESOURCE_LOCK wine_display TIMEOUT 120)
endforeach()

# ---- e2e: scenarios typed by xdotool into real windows -----------------------
set(TAVRIN_E2E_DRIVER ${CMAKE_SOURCE_DIR}/tests/e2e/scenarios.py)
if(EXISTS ${TAVRIN_E2E_DRIVER})
  execute_process(COMMAND ${Python3_EXECUTABLE} ${TAVRIN_E2E_DRIVER} --list
                  OUTPUT_VARIABLE _tavrin_e2e_list RESULT_VARIABLE _tavrin_e2e_rc
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TAVRIN_E2E_DRIVER})
  if(NOT _tavrin_e2e_rc EQUAL 0)
    message(FATAL_ERROR "tests/e2e/scenarios.py --list failed")
  endif()
  string(REPLACE "\n" ";" _tavrin_e2e_list "${_tavrin_e2e_list}")
  foreach(scenario IN LISTS _tavrin_e2e_list)
    add_test(NAME e2e.${scenario}
             COMMAND ${Python3_EXECUTABLE} ${TAVRIN_E2E_DRIVER}
                     --bench ${TAVRIN_WINE_STATE_DIR} --build ${TAVRIN_WIN_BUILD_DIR}
                     --data ${CMAKE_SOURCE_DIR}/data --native ${CMAKE_BINARY_DIR}
                     --work ${CMAKE_BINARY_DIR}/e2e/${scenario} ${scenario})
    set_tests_properties(e2e.${scenario} PROPERTIES
      LABELS e2e FIXTURES_REQUIRED wine_bench RESOURCE_LOCK wine_display TIMEOUT 90)
  endforeach()
endif()
