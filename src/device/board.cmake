# Board link and protocol: binding, notifications, reports and their decoding.
add_library(jdl_board STATIC
  hiddllinterface.h hiddllinterface.cpp
  boardlink.h boardlink.cpp
  boardprotocol.h boardprotocol.cpp
)
target_include_directories(jdl_board PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(jdl_board PUBLIC Qt6::Core jdl_core)
