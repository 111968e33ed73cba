# The "自動" check button over a real folder watch.
tavimo_gui_test(watch_gui_test)
target_include_directories(watch_gui_test PRIVATE ${PROJECT_SOURCE_DIR})
