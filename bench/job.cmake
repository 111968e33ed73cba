# The conversion job without speech beside KAKASI alone, on the corpus.
add_executable(job_bench ${CMAKE_CURRENT_LIST_DIR}/job_bench.cpp)
target_include_directories(job_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(job_bench PRIVATE tavimo_core benchmark::benchmark_main)
target_compile_definitions(job_bench PRIVATE TAVIMO_BENCH_CORPUS="${TAVIMO_BENCH_CORPUS}")
