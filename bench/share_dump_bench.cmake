# The Samba configuration of 500 shares: the share cache's dump of it and the
# cache's rebuild from it, in a simulated device (needs root and FUSE).
valt_add_bench(share_dump_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/share_dump_bench.cc
  MODULES share accounts group user crypt domain db file conf lock proc string list hash unicode error
  IN_DEVICE)
