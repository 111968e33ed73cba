# The play button and conversions that end in the speech stage, over loopback voice servers.
tavimo_gui_test(speech_gui_test)
target_include_directories(speech_gui_test PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(speech_gui_test PRIVATE wendrel_test_support)
