valt_add_fuzzer(cgi_params SOURCES ${CMAKE_CURRENT_LIST_DIR}/cgi_params.cc LIBS cvcgi)
