valt_add_fuzzer(devsim_package SOURCES ${CMAKE_CURRENT_LIST_DIR}/devsim_package.cc LIBS devsim_fixtures)
