# Runs inside a simulated device on disk: devsim run --dir DIR -- <build>/bench/event_cgi_bench
valt_add_bench(event_cgi_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/event_cgi_bench.cc
  LIBS event_cgi_test_support)
add_dependencies(event_cgi_bench event_cgi cvfixture)
