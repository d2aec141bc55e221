valt_add_fuzzer(devsim_flash_state SOURCES ${CMAKE_CURRENT_LIST_DIR}/devsim_flash_state.cc
  LIBS devsim_flash)
