# One bounded, repeatable libFuzzer run from a fresh scratch corpus.
#   cmake -DFUZZER=EXE -DRUNS=N -DSEEDS=DIR -DWORK=DIR -DARTIFACTS=DIR -P bounded_run.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus)
execute_process(
  COMMAND ${FUZZER} -seed=1 -runs=${RUNS} -print_final_stats=1
          -artifact_prefix=${ARTIFACTS}/ ${WORK}/corpus ${SEEDS}
  WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE log
  ERROR_VARIABLE log)
file(WRITE ${WORK}/fuzz.log "${log}")
if(NOT rc EQUAL 0)
  string(LENGTH "${log}" n)
  if(n GREATER 6000)
    math(EXPR from "${n} - 6000")
    string(SUBSTRING "${log}" ${from} -1 log)
  endif()
  message("${log}")
  message(FATAL_ERROR "fuzzing failed (exit ${rc}); reproduce with ${FUZZER} ${ARTIFACTS}/crash-*")
endif()
string(REGEX MATCHALL "(Done|stat::number_of_executed_units|stat::peak_rss)[^\n]*" lines "${log}")
foreach(line IN LISTS lines)
  message("${line}")
endforeach()
