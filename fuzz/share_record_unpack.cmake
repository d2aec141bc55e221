valt_add_fuzzer(share_record_unpack SOURCES ${CMAKE_CURRENT_LIST_DIR}/share_record_unpack.cc
  MODULES share accounts group user crypt domain db file conf lock proc string list hash unicode error)
