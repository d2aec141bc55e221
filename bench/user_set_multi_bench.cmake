# A batch adding 1,000 users through VALTUserSetMulti against shadow-utils'
# newusers adding the same 1,000 users with MD5 passwords, one after the other
# on the same account files of a simulated device (needs root and FUSE).
valt_add_bench(user_set_multi_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/user_set_multi_bench.cc
  MODULES user user_batch accounts group share netbkp base64 crypt domain db file conf lock proc string
    list hash unicode error
  IN_DEVICE)
