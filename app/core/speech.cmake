# The speech stage, the Google voice and playback.
target_sources(tavimo_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/speech_stage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/play_sound.cpp
  ${CMAKE_CURRENT_LIST_DIR}/voices.cpp
)
