# Tests of the board watcher and the USB board
jdl_add_test(test_boardwatcher SOURCES test_boardwatcher.cpp LIBS jdl_board jdl_testsupport)
jdl_add_test(test_usbboard SOURCES test_usbboard.cpp LIBS jdl_board jdl_testsupport)
