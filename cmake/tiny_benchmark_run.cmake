# A benchmark's run on its tiny workload, as CTest runs it (zev_add_benchmark):
#   cmake -DBENCHMARK=<program> -P tiny_benchmark_run.cmake
# Its output goes through as it comes. It passes when the program ends with status 0
# having printed a figure (a ratio); a run that hangs is ended within the run's
# time-out (120 s), so that this says which benchmark hung.
set(limit 100)
execute_process(COMMAND ${BENCHMARK} --tiny OUTPUT_VARIABLE output ECHO_OUTPUT_VARIABLE RESULT_VARIABLE status
                TIMEOUT ${limit})
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "${BENCHMARK} --tiny ended with status ${status}")
endif()
if(NOT output MATCHES " [0-9]+\\.[0-9]+")
  message(FATAL_ERROR "${BENCHMARK} --tiny printed no figure")
endif()
