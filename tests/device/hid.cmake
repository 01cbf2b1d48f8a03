# Tests of the HID layer
jdl_add_test(test_devicewriter SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_devicewriter.cpp LIBS jdl_hid jdl_testsupport)
jdl_add_test(test_hidlibrary SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_hidlibrary.cpp LIBS jdl_hid jdl_testsupport)
jdl_add_test(test_hidapibackend SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_hidapibackend.cpp LIBS jdl_hid jdl_testsupport)
jdl_add_test(test_virtualboard SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_virtualboard.cpp LIBS jdl_hid jdl_testsupport)
jdl_add_test(test_devicenodewatch SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_devicenodewatch.cpp LIBS jdl_hid jdl_testsupport)
