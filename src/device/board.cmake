# Placeholder: replaced by the board link and protocol.
add_library(jdl_board INTERFACE)
