# Settings: the INI module, param.ini and the settings dialog.
jdl_add_test(test_inifile SOURCES test_inifile.cpp LIBS jdl_settings)
jdl_add_test(test_settings SOURCES test_settings.cpp LIBS jdl_settings)
jdl_add_test(test_settingsdialog
  SOURCES test_settingsdialog.cpp
          ${CMAKE_SOURCE_DIR}/src/app/settingsdialog.h
          ${CMAKE_SOURCE_DIR}/src/app/settingsdialog.cpp
  LIBS Qt6::Widgets jdl_settings)
