# The regular-expression wrapper, the tokenizer toolkit and token cleaning.
add_executable(wendrel_tokenizer_tests
  regex_test.cpp
  regex_scan_test.cpp
  tokenizer_test.cpp
  utils_test.cpp
)
target_link_libraries(wendrel_tokenizer_tests PRIVATE wendrel::wendrel GTest::gmock_main)
gtest_discover_tests(wendrel_tokenizer_tests DISCOVERY_TIMEOUT 60)
