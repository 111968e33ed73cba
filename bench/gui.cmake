# The message log: inserting at the top of a long log, on the offscreen platform.
add_executable(message_log_bench ${CMAKE_CURRENT_LIST_DIR}/message_log_bench.cpp)
target_include_directories(message_log_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(message_log_bench PRIVATE tavimo_gui benchmark::benchmark)
