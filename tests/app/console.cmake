# Integration tests of the whole console: the Console with the virtual board
# behind the HID library, the main window, and a user's session end to end.
set(_jdl_console_fixture ${CMAKE_CURRENT_LIST_DIR}/consolefixture.h)
set(_jdl_window_fixture ${_jdl_console_fixture} ${CMAKE_CURRENT_LIST_DIR}/windowfixture.h)
jdl_add_test(test_console
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_console.cpp ${_jdl_console_fixture}
  LIBS jdl_appcore jdl_hid)
jdl_add_test(test_coverslide
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_coverslide.cpp
  LIBS jdl_appcore)
jdl_add_test(test_mainwindow
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_mainwindow.cpp ${_jdl_window_fixture}
  LIBS jdl_gui jdl_hid)
jdl_add_test(test_endtoend
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_endtoend.cpp ${_jdl_window_fixture}
  LIBS jdl_gui jdl_hid)
jdl_add_test(test_captions
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_captions.cpp ${_jdl_window_fixture}
  LIBS jdl_gui jdl_hid)
foreach(_t test_console test_mainwindow test_endtoend test_captions)
  add_dependencies(${_t} jdl_program_pictures jdl_program_data)
endforeach()
