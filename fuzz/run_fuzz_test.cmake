# One fuzz test: runs PROGRAM with OPTIONS on a fresh, empty corpus folder
# WORK, which takes what the run finds new, and the seed folder SEEDS, which is
# only read. Faults leave their input under ARTIFACTS; an input that runs
# for two minutes counts as a hang.
#
#   cmake -DPROGRAM=... -DSEEDS=... -DWORK=... -DARTIFACTS=... "-DOPTIONS=-seed=1;-runs=0"
#         -P run_fuzz_test.cmake

foreach(setting PROGRAM SEEDS WORK ARTIFACTS OPTIONS)
  if(NOT DEFINED ${setting})
    message(FATAL_ERROR "run_fuzz_test.cmake: ${setting} is not set")
  endif()
endforeach()
if(NOT IS_DIRECTORY ${SEEDS})
  message(FATAL_ERROR "no seeds in ${SEEDS}")
endif()

# The same inputs on every run: nothing left from the last one, no reloading
# of the corpus on the clock, and the same addresses. libFuzzer mutates with
# the values the code compares, and some of those are addresses; so the
# program runs without address randomisation where the system lets it ask
# for that.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK} ${ARTIFACTS})
set(fixed_addresses)
find_program(SETARCH setarch)
if(SETARCH)
  execute_process(COMMAND ${SETARCH} -R true RESULT_VARIABLE refused OUTPUT_QUIET ERROR_QUIET)
  if(refused EQUAL 0)
    set(fixed_addresses ${SETARCH} -R)
  endif()
endif()
if(NOT fixed_addresses)
  message(WARNING "No run without address randomisation here (setarch -R): "
                  "the inputs tried may differ a little from run to run")
endif()
execute_process(
  COMMAND ${fixed_addresses} ${PROGRAM} ${OPTIONS} -reload=0 -timeout=120 -rss_limit_mb=4096
          -print_final_stats=1 -artifact_prefix=${ARTIFACTS}/ ${WORK} ${SEEDS}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} found a fault (status ${status}); its input is in ${ARTIFACTS}")
endif()
