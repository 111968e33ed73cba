# The Word-document layer, against python3-docx as an independent reader and
# writer (Debian's /usr/bin/python3; LibreOffice is not needed).
add_executable(tavimo_docx_tests docx_test.cpp)
target_include_directories(tavimo_docx_tests PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(tavimo_docx_tests PRIVATE
  TAVIMO_DOCX_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/docx_fixtures.py")
target_link_libraries(tavimo_docx_tests PRIVATE tavimo_core GTest::gmock_main)
gtest_discover_tests(tavimo_docx_tests DISCOVERY_TIMEOUT 60)
