valt_add_fuzzer(devsim_run_options SOURCES ${CMAKE_CURRENT_LIST_DIR}/devsim_run_options.cc LIBS devsim_run)
