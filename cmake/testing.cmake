# zevu_test(NAME name SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s] [ONE_PROCESS])
# Builds one GoogleTest program and registers its cases with CTest.
# ONE_PROCESS registers the whole program as one CTest test instead, so that
# its cases share one process (and what it starts once, e.g. a slow peer).
# Labels: unit (no outside process), peer (a real server on loopback),
# web, shell. `ctest -L unit` stays fast.
include(GoogleTest)
function(zevu_test)
  # FIXTURES: CTest fixtures the cases need (e.g. java_peers: the Java
  # servers of tests/peers fetched before the first case runs).
  cmake_parse_arguments(T "ONE_PROCESS" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;FIXTURES" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  # Compiled as test code (cmake/compile_cost.cmake).
  set_property(TARGET ${T_NAME} PROPERTY ZEVU_CODE_KIND test)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock zevu_test_main)
  set(_fixtures "")
  if(T_FIXTURES)
    set(_fixtures FIXTURES_REQUIRED "${T_FIXTURES}")
  endif()
  if(T_ONE_PROCESS)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT} ${_fixtures})
  else()
    gtest_discover_tests(${T_NAME}
      PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT} ${_fixtures}
      DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
