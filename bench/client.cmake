# The speech client against the loopback HTTPS test server: one kept-alive
# connection per save, a new connection per part, and the curl program.
if(TARGET wendrel_test_support)
  find_program(CURL_PROGRAM curl REQUIRED)
  add_executable(client_bench ${CMAKE_CURRENT_LIST_DIR}/client_bench.cpp)
  target_link_libraries(client_bench PRIVATE wendrel::wendrel wendrel_test_support benchmark::benchmark_main)
  target_compile_definitions(client_bench PRIVATE TAVIMO_CURL_PROGRAM="${CURL_PROGRAM}")
endif()
