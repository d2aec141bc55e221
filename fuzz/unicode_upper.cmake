valt_add_fuzzer(unicode_upper SOURCES ${CMAKE_CURRENT_LIST_DIR}/unicode_upper.cc MODULES unicode error)
# The fuzzer is guided by the coverage of the code under test as well.
if(VALT_FUZZ)
  target_compile_options(sdk_unicode PRIVATE -fsanitize=fuzzer-no-link)
endif()
