valt_add_fuzzer(updater_version_compare
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/updater_version_compare.cc
          ${PROJECT_SOURCE_DIR}/updater/analysis.cc
  LIBS zuduzaruri_static)
