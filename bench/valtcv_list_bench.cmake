valt_add_bench(valtcv_list_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/valtcv_list_bench.cc
  LIBS valtcv_fixture)
