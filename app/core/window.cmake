# Window helpers that need no Qt: help text, base folder, file choice.
target_sources(tavimo_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/window_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_support.hpp
)
