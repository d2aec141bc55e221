valt_add_fuzzer(commit_marker SOURCES ${CMAKE_CURRENT_LIST_DIR}/commit_marker.cc LIBS valt_base)
