# The conversion job, its kana converter over KAKASI and the log frames.
target_sources(tavimo_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cleanup_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_frames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_file.cpp
)

# The KAKASI adapter, the only code that sees libkakasi.h. It takes the static
# library so that the library's own __sprintf_chk calls can be routed to the
# overlap-safe replacement in kakasi_converter.cpp (see there why). The
# --undefined keeps that replacement in every program that links the core,
# since --wrap redirects every reference in the link.
find_path(KAKASI_INCLUDE_DIR libkakasi.h REQUIRED)
find_library(KAKASI_STATIC_LIBRARY NAMES libkakasi.a REQUIRED)
add_library(tavimo_kakasi OBJECT ${CMAKE_CURRENT_LIST_DIR}/kakasi_converter.cpp)
target_include_directories(tavimo_kakasi PRIVATE ${PROJECT_SOURCE_DIR})
target_include_directories(tavimo_kakasi SYSTEM PRIVATE ${KAKASI_INCLUDE_DIR})
target_link_libraries(tavimo_core PRIVATE tavimo_kakasi ${KAKASI_STATIC_LIBRARY})
target_link_options(tavimo_core INTERFACE
  "LINKER:--wrap=__sprintf_chk" "LINKER:--undefined=__wrap___sprintf_chk")
