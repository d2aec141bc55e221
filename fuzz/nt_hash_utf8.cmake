valt_add_fuzzer(nt_hash_utf8 SOURCES ${CMAKE_CURRENT_LIST_DIR}/nt_hash_utf8.cc
  MODULES crypt conf lock file string list hash unicode error LIBS nettle)
# The fuzzer is guided by the coverage of the code under test as well.
if(VALT_FUZZ)
  target_compile_options(sdk_crypt PRIVATE -fsanitize=fuzzer-no-link)
endif()
