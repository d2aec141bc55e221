valt_add_bench(hash_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/hash_bench.cc MODULES hash list unicode error)
