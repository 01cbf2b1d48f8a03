# The board: the watcher that finds it, one UsbBoard per opened board, and
# the lamp output interface the console drives.
add_library(jdl_board STATIC
  lampoutput.h lampoutput.cpp
  usbboard.h usbboard.cpp
  boardwatcher.h boardwatcher.cpp
)
target_include_directories(jdl_board PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(jdl_board PUBLIC Qt6::Core jdl_core)
