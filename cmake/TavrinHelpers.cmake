# Shared helpers of the Tavrin build.

# nlohmann-json is header-only. Its headers are copied into the build tree so
# that a cross build never sees the host's own include folder.
set(TAVRIN_JSON_INCLUDE_DIR "/usr/include" CACHE PATH "Folder that holds nlohmann/json.hpp")
set(TAVRIN_STAGED_INCLUDE "${CMAKE_BINARY_DIR}/staged/include")

function(tavrin_stage_json_headers)
  if(NOT EXISTS "${TAVRIN_JSON_INCLUDE_DIR}/nlohmann/json.hpp")
    message(FATAL_ERROR "nlohmann/json.hpp not found under ${TAVRIN_JSON_INCLUDE_DIR}; install nlohmann-json3-dev")
  endif()
  file(COPY "${TAVRIN_JSON_INCLUDE_DIR}/nlohmann" DESTINATION "${TAVRIN_STAGED_INCLUDE}")
endfunction()

function(tavrin_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /utf-8)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
    if(TAVRIN_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()

# Sanitizer builds apply to everything in the tree.
if(TAVRIN_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(TAVRIN_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT TAVRIN_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TAVRIN_SANITIZE must be address, thread or empty")
endif()

# One GoogleTest executable per test file, registered with the label `unit`.
function(tavrin_unit_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE tavrin-keys GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    TAVRIN_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/data"
    TAVRIN_TEST_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures")
  tavrin_warnings(${name})
  gtest_discover_tests(${name} PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)
  set_property(GLOBAL APPEND PROPERTY TAVRIN_UNIT_TARGETS ${name})
endfunction()
