# flashcp against dd into a simulated flash partition (needs root and FUSE).
valt_add_bench(flashcp_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/flashcp_bench.cc
  LIBS devsim_fixtures valt_test_support)
