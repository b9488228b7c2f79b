# Our Wijesekera engine compared with m17n's si-wijesekera input method
# (Debian m17n-db, typed through libm17n from libm17n-dev). Built only where
# libm17n is found; tools/setup.sh installs it, so CI always runs it.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(TAVRIN_M17N QUIET IMPORTED_TARGET m17n-shell)
endif()
if(TAVRIN_M17N_FOUND)
  add_executable(m17n_wijesekera_test ${CMAKE_SOURCE_DIR}/tests/peer/m17n_wijesekera_test.cpp)
  target_link_libraries(m17n_wijesekera_test PRIVATE tavrin-core PkgConfig::TAVRIN_M17N GTest::gtest GTest::gtest_main)
  tavrin_warnings(m17n_wijesekera_test)
  gtest_discover_tests(m17n_wijesekera_test PROPERTIES LABELS peer DISCOVERY_TIMEOUT 60)
else()
  message(STATUS "libm17n not found: the m17n si-wijesekera comparison is not built (tools/setup.sh installs libm17n-dev)")
endif()
