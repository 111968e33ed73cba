# The automatic re-conversion: the folder watch and its handler.
find_package(fmt REQUIRED)
target_sources(tavimo_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/dog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_watcher.cpp
)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  target_sources(tavimo_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/inotify_watcher.cpp)
endif()
target_link_libraries(tavimo_core PRIVATE fmt::fmt)
