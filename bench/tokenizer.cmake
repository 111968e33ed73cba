# The speech client's text path on a whole document: pre-processors,
# tokenizer, cleaning and cutting.
add_executable(tokenizer_bench tokenizer_bench.cpp)
target_link_libraries(tokenizer_bench PRIVATE wendrel::wendrel benchmark::benchmark_main)
