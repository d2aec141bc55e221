valt_add_fuzzer(list_unpack SOURCES ${CMAKE_CURRENT_LIST_DIR}/list_unpack.cc MODULES list unicode error)
# The fuzzer is guided by the coverage of the code under test as well.
if(VALT_FUZZ)
  target_compile_options(sdk_list PRIVATE -fsanitize=fuzzer-no-link)
endif()
