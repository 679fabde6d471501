# The support every test program shares, compiled once (included by
# tests/CMakeLists.txt, and by tests/targets for the ARM64 build of the
# reference tests):
#   regfit_test_support   a static library: blocks, extents and seeded calls
#                         (call.h), the named whole calls (cases.h)
#   regfit_add_test_program(NAME SOURCE... [PCH])
#                         a GoogleTest program linked to it, its tests
#                         discovered; PCH: GoogleTest's header precompiled
#                         once for the program
include_guard(GLOBAL)
include(GoogleTest)

add_library(regfit_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/call.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cases.cpp)
target_include_directories(regfit_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(regfit_test_support PUBLIC regfit_internal)
regfit_numeric_flags(regfit_test_support)

function(regfit_add_test_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "PCH" "" "")
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE regfit_test_support GTest::gtest_main)
  regfit_numeric_flags(${name})
  if(arg_PCH)
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h>)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()
