valt_add_bench(bdb_records SOURCES ${CMAKE_CURRENT_LIST_DIR}/bdb_records.cc
  MODULES db proc lock list unicode error LIBS db)
