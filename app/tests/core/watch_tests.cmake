# The folder watch and its handler, on real files in temporary folders.
add_executable(tavimo_watch_tests
  ${CMAKE_CURRENT_LIST_DIR}/dog_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_watcher_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/watch_end_to_end_test.cpp
)
target_include_directories(tavimo_watch_tests PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(tavimo_watch_tests PRIVATE tavimo_core GTest::gmock_main)
gtest_discover_tests(tavimo_watch_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 60)
