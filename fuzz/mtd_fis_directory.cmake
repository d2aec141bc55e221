valt_add_fuzzer(mtd_fis_directory SOURCES ${CMAKE_CURRENT_LIST_DIR}/mtd_fis_directory.cc
  MODULES mtd error)
