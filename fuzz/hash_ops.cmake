valt_add_fuzzer(hash_ops SOURCES ${CMAKE_CURRENT_LIST_DIR}/hash_ops.cc MODULES hash list unicode error)
# The fuzzer is guided by the coverage of the code under test as well.
if(VALT_FUZZ)
  target_compile_options(sdk_hash PRIVATE -fsanitize=fuzzer-no-link)
endif()
