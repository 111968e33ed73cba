# The conversion job, its kana converter over KAKASI and the log frames.
target_sources(tavimo_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/log_frames.cpp
)
