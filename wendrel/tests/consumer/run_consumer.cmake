# Install wendrel, configure and build the consumer against the install, run it.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGV}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install ${WENDREL_BUILD_DIR} --prefix ${prefix} --component wendrel)
# The public headers are installed, the library's private ones are not.
if(NOT EXISTS ${prefix}/include/wendrel/google_tts.hpp)
  message(FATAL_ERROR "wendrel/google_tts.hpp is not installed")
endif()
file(GLOB_RECURSE private_headers ${prefix}/include/wendrel/detail/*)
if(private_headers)
  message(FATAL_ERROR "private headers installed: ${private_headers}")
endif()
if(NOT BUILD_TYPE)
  set(BUILD_TYPE Release)
endif()
run(${CMAKE_COMMAND} -S ${CONSUMER_SOURCE_DIR} -B ${WORK_DIR}/build -G Ninja
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run(${WORK_DIR}/build/consumer)
