# HID layer: the library the console calls, its hidapi and virtual backends.
add_library(jdl_hid STATIC
  ${CMAKE_CURRENT_LIST_DIR}/hidinterface.h
  ${CMAKE_CURRENT_LIST_DIR}/hidbackend.h
  ${CMAKE_CURRENT_LIST_DIR}/hidlibrary.h ${CMAKE_CURRENT_LIST_DIR}/hidlibrary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/devicewriter.h ${CMAKE_CURRENT_LIST_DIR}/devicewriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hidapicalls.h ${CMAKE_CURRENT_LIST_DIR}/hidapicalls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hidapibackend.h ${CMAKE_CURRENT_LIST_DIR}/hidapibackend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/devicenodewatch.h ${CMAKE_CURRENT_LIST_DIR}/devicenodewatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/virtualboard.h ${CMAKE_CURRENT_LIST_DIR}/virtualboard.cpp
)
target_include_directories(jdl_hid PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(jdl_hid PUBLIC Qt6::Core jdl_core PkgConfig::HIDAPI PRIVATE PkgConfig::UDEV)
