find_package(OpenSSL REQUIRED)
valt_add_bench(base64_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/base64_bench.cc
  MODULES base64 LIBS OpenSSL::Crypto)
