valt_add_fuzzer(devsim_syslog_line SOURCES ${CMAKE_CURRENT_LIST_DIR}/devsim_syslog_line.cc LIBS devsim_run)
# The fuzzer is guided by the coverage of the code under test as well.
if(VALT_FUZZ)
  target_compile_options(devsim_run PRIVATE -fsanitize=fuzzer-no-link)
endif()
