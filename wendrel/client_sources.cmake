# The speech client: service tables, the client itself, the HTTPS layer and
# the loggers. curl and spdlog stay private; a static wendrel still carries
# them into the consumer's link (see wendrelConfig.cmake.in).
find_package(CURL REQUIRED)
find_package(spdlog REQUIRED)

target_sources(wendrel
  PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/constants.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lang.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/detail/http.cpp
    ${CMAKE_CURRENT_LIST_DIR}/detail/log.cpp
    ${CMAKE_CURRENT_LIST_DIR}/detail/log.hpp
  PUBLIC FILE_SET HEADERS BASE_DIRS ${CMAKE_CURRENT_LIST_DIR}/.. FILES
    ${CMAKE_CURRENT_LIST_DIR}/constants.hpp
    ${CMAKE_CURRENT_LIST_DIR}/lang.hpp
    ${CMAKE_CURRENT_LIST_DIR}/tts.hpp
    # Installed so that other speech clients can share the HTTPS layer.
    ${CMAKE_CURRENT_LIST_DIR}/detail/http.hpp
)
target_link_libraries(wendrel PRIVATE CURL::libcurl spdlog::spdlog)
