# Tests of the HID layer
