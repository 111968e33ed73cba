# The speech client's tests, and the loopback HTTPS server they (and other
# speech clients' tests and the benchmarks) run against.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)

add_library(wendrel_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/support/https_server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support/https_server.hpp
  ${CMAKE_CURRENT_LIST_DIR}/support/connect_proxy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support/connect_proxy.hpp
)
target_include_directories(wendrel_test_support PUBLIC ${PROJECT_SOURCE_DIR}/..)
target_link_libraries(wendrel_test_support
  PRIVATE PkgConfig::CPPHTTPLIB OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB
  PUBLIC Threads::Threads)

add_executable(wendrel_client_tests
  ${CMAKE_CURRENT_LIST_DIR}/http_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tts_test.cpp
)
find_package(spdlog REQUIRED)
target_link_libraries(wendrel_client_tests PRIVATE wendrel::wendrel wendrel_test_support spdlog::spdlog GTest::gmock_main)
gtest_discover_tests(wendrel_client_tests DISCOVERY_TIMEOUT 60)
