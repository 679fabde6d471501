# The golden vectors that the cross builds replay (included by tests/windows
# and tests/targets).  The native build's golden_vectors test writes them;
# the test golden_vectors_present checks that the file is there and is a
# vector file, and every replay requires it (fixture golden_vectors), so a
# missing file fails once, with the reason, and the replays are not run.
set(REGFIT_GOLDEN_VECTORS "${PROJECT_SOURCE_DIR}/build/linux/golden/vectors.bin"
    CACHE FILEPATH "Golden vectors written by the native build (test golden_vectors)")

add_test(NAME golden_vectors_present
  COMMAND ${CMAKE_COMMAND} -DFILE=${REGFIT_GOLDEN_VECTORS}
          -P ${CMAKE_CURRENT_LIST_DIR}/check_present.cmake)
set_tests_properties(golden_vectors_present PROPERTIES FIXTURES_SETUP golden_vectors)

# regfit_replays_golden_vectors(TEST...): those tests read the vectors.
function(regfit_replays_golden_vectors)
  set_property(TEST ${ARGN} APPEND PROPERTY FIXTURES_REQUIRED golden_vectors)
endfunction()
