# Coverage and memory checks for every library the fuzzers link, so that
# libFuzzer sees the branches of the code under test and AddressSanitizer
# and UBSan watch its memory and arithmetic. Included before the sources.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "JDL_BUILD_FUZZERS needs clang (-DCMAKE_CXX_COMPILER=clang++), not ${CMAKE_CXX_COMPILER_ID}")
endif()
if(JDL_SANITIZE)
  message(FATAL_ERROR "JDL_BUILD_FUZZERS already builds with AddressSanitizer and UBSan: leave JDL_SANITIZE off")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                    -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
