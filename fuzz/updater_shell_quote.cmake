valt_add_fuzzer(updater_shell_quote
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/updater_shell_quote.cc
          ${PROJECT_SOURCE_DIR}/updater/shell.cc)
