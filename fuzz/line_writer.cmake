valt_add_fuzzer(line_writer SOURCES ${CMAKE_CURRENT_LIST_DIR}/line_writer.cc
  MODULES file string list hash unicode error)
# The fuzzer is guided by the coverage of the code under test as well.
if(VALT_FUZZ)
  target_compile_options(sdk_file PRIVATE -fsanitize=fuzzer-no-link)
endif()
