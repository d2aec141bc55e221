valt_add_fuzzer(base64_decode SOURCES ${CMAKE_CURRENT_LIST_DIR}/base64_decode.cc MODULES base64)
