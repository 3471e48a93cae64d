# Every benchmark of the benchmark folder: cmake --build <folder> --target zev_benchmarks.
if(ZEV_BENCH)
  add_custom_target(zev_benchmarks)
  file(REMOVE_RECURSE ${CMAKE_BINARY_DIR}/benchmarks)
endif()
set(ZEV_TINY_BENCHMARK_RUN ${CMAKE_CURRENT_LIST_DIR}/tiny_benchmark_run.cmake)

# zev_add_benchmark(<name> SOURCES <files...> [LIBS <targets...>])
# A benchmark program. It measures what it compares in the same run and prints ratios
# (and memory sizes), never a bare time. In the benchmark folder (ZEV_BENCH) it is built
# in release mode, and `make bench` runs every one, reading the list written here.
# In the folder of the whole suite it is built with the tests and run once on a tiny
# workload (--tiny; CTest, label "bench"), passing when it ends with status 0 having
# printed its figures, which are not judged there: a change to the support it shares
# with the tests cannot break `make bench` unseen.
function(zev_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(ZEV_BENCH)
    add_dependencies(zev_benchmarks ${name})
    file(WRITE ${CMAKE_BINARY_DIR}/benchmarks/${name} "")
    return()
  endif()
  add_dependencies(zev_tests ${name})
  add_test(NAME ${name}.tiny COMMAND ${CMAKE_COMMAND} -DBENCHMARK=$<TARGET_FILE:${name}> -P ${ZEV_TINY_BENCHMARK_RUN})
  # The programs it starts are the ones beside it, as scripts/run-benchmarks.sh finds them.
  set_tests_properties(${name}.tiny PROPERTIES LABELS bench ENVIRONMENT "ZEV_TEST_TOOLS=${CMAKE_BINARY_DIR}/bin")
endfunction()
