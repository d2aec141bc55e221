valt_add_fuzzer(base64_decode SOURCES ${CMAKE_CURRENT_LIST_DIR}/base64_decode.cc MODULES base64)
# The fuzzer is guided by the coverage of the code under test, not only of the
# target's own file.
if(VALT_FUZZ)
  target_compile_options(sdk_base64 PRIVATE -fsanitize=fuzzer-no-link)
endif()
