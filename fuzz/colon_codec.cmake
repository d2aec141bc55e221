valt_add_fuzzer(colon_codec SOURCES ${CMAKE_CURRENT_LIST_DIR}/colon_codec.cc
  MODULES string list unicode error)
# The fuzzer is guided by the coverage of the code under test, not only of the
# target's own file.
if(VALT_FUZZ)
  target_compile_options(sdk_string PRIVATE -fsanitize=fuzzer-no-link)
endif()
