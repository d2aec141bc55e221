valt_add_fuzzer(devsim_layout SOURCES ${CMAKE_CURRENT_LIST_DIR}/devsim_layout.cc LIBS devsim_fixtures)
# The fuzzer is guided by the coverage of the code under test as well.
if(VALT_FUZZ)
  target_compile_options(devsim_fixtures PRIVATE -fsanitize=fuzzer-no-link)
  target_compile_options(devsim_flash PRIVATE -fsanitize=fuzzer-no-link)
endif()
