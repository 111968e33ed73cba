# Tests of the conversion job, the kana converter and the log frames.
add_executable(tavimo_job_tests
  ${CMAKE_CURRENT_LIST_DIR}/cleanup_rules_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kakasi_converter_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_frames_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_file_test.cpp
)
target_include_directories(tavimo_job_tests PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(tavimo_job_tests PRIVATE tavimo_core GTest::gmock_main)
gtest_discover_tests(tavimo_job_tests DISCOVERY_TIMEOUT 60)
