valt_add_bench(file_lock_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/file_lock_bench.cc MODULES lock error)
