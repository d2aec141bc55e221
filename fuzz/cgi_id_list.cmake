valt_add_fuzzer(cgi_id_list SOURCES ${CMAKE_CURRENT_LIST_DIR}/cgi_id_list.cc LIBS event_cgi_parse)
