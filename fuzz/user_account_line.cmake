valt_add_fuzzer(user_account_line SOURCES ${CMAKE_CURRENT_LIST_DIR}/user_account_line.cc
  MODULES user crypt domain db file conf lock proc string list hash unicode error)
