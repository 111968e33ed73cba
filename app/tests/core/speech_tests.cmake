# The speech stage, the Google voice and playback, against fakes and loopback servers.
add_executable(tavimo_speech_tests
  ${CMAKE_CURRENT_LIST_DIR}/speech_stage_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/play_sound_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/speech_job_test.cpp
)
target_include_directories(tavimo_speech_tests PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(tavimo_speech_tests PRIVATE tavimo_core wendrel_test_support GTest::gmock_main)
gtest_discover_tests(tavimo_speech_tests DISCOVERY_TIMEOUT 60)
