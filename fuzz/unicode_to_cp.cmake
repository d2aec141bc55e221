valt_add_fuzzer(unicode_to_cp SOURCES ${CMAKE_CURRENT_LIST_DIR}/unicode_to_cp.cc MODULES unicode error
  LIBS valt_test_converters)
# The fuzzer is guided by the coverage of the code under test as well.
if(VALT_FUZZ)
  target_compile_options(sdk_unicode PRIVATE -fsanitize=fuzzer-no-link)
endif()
