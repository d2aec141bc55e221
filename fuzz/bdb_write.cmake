valt_add_fuzzer(bdb_write SOURCES ${CMAKE_CURRENT_LIST_DIR}/bdb_write.cc
  MODULES db proc lock list unicode error)
# The fuzzer is guided by the coverage of the code under test as well.
if(VALT_FUZZ)
  target_compile_options(sdk_db PRIVATE -fsanitize=fuzzer-no-link)
endif()
