# Placeholder: replaced by the HID layer.
add_library(jdl_hid INTERFACE)
