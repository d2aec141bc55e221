valt_add_fuzzer(section_reader SOURCES ${CMAKE_CURRENT_LIST_DIR}/section_reader.cc
  MODULES file string list hash unicode error)
# The fuzzer is guided by the coverage of the code under test as well.
if(VALT_FUZZ)
  target_compile_options(sdk_file PRIVATE -fsanitize=fuzzer-no-link)
  target_compile_options(sdk_hash PRIVATE -fsanitize=fuzzer-no-link)
endif()
