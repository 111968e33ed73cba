# Tests of the window helpers that need no Qt.
target_sources(tavimo_core_tests PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/window_support_test.cpp
)
