valt_add_fuzzer(group_record_unpack SOURCES ${CMAKE_CURRENT_LIST_DIR}/group_record_unpack.cc
  MODULES group accounts share user crypt domain db file conf lock proc string list hash unicode error)
