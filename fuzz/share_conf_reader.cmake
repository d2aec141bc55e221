valt_add_fuzzer(share_conf_reader SOURCES ${CMAKE_CURRENT_LIST_DIR}/share_conf_reader.cc
  MODULES share accounts group user crypt domain db file conf lock proc string list hash unicode error)
