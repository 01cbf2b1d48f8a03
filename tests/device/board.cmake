# Tests of the board link and protocol
jdl_add_test(test_boardlink SOURCES test_boardlink.cpp recordinghidapi.h LIBS jdl_board)
jdl_add_test(test_boardprotocol SOURCES test_boardprotocol.cpp recordinghidapi.h LIBS jdl_board)
