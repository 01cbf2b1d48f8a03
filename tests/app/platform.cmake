# The application's set-up and the platform's dialogs: window titles as the
# window system shows them, the toolkit's French texts, the file dialogs.
jdl_add_test(test_filechoice SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_filechoice.cpp LIBS jdl_appcore)
jdl_add_test(test_filedialogs SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_filedialogs.cpp LIBS jdl_gui)
# On a private Xvfb the test starts itself (skipped only when Xvfb cannot
# start); it reads the windows' properties with libxcb.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
jdl_add_test(test_windowtitles
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_windowtitles.cpp ${_jdl_window_fixture}
  LIBS jdl_gui jdl_hid PkgConfig::XCB)
target_compile_definitions(test_windowtitles PRIVATE
  JDL_DESKTOP_FILE="${CMAKE_SOURCE_DIR}/packaging/jeu-de-lumiere.desktop")
add_dependencies(test_windowtitles jdl_program_pictures jdl_program_data)
