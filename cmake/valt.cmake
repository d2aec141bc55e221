# Build conventions shared by every folder of the project.

# Our own code: warnings are errors, large-file offsets everywhere.
set(VALT_WARNINGS -Wall -Wextra -Werror -Wshadow -Wformat=2 -Wnon-virtual-dtor -Wno-missing-field-initializers)
add_compile_definitions(_FILE_OFFSET_BITS=64 _LARGEFILE64_SOURCE _GNU_SOURCE)

if(VALT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # Every program gets the sanitizers' default options (a status of its own).
  add_library(valt_sanitizer_defaults OBJECT ${CMAKE_CURRENT_LIST_DIR}/sanitizer_defaults.c)
  target_compile_options(valt_sanitizer_defaults PRIVATE -Wall -Wextra -Werror -pedantic)
  link_libraries("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:valt_sanitizer_defaults>")
endif()

# valt_sdk_module(NAME SOURCES ... USES ... LIBS ...): one SDK module, compiled
# once as position independent objects; both SDK libraries are made from every
# module's objects. USES names the SDK modules below this one that it uses
# (their headers, functions or data); their usage requirements and
# libraries pass on to it. tests/checks/sdk_modules.sh reads the USES lists and
# fails on an include they do not declare, on an include of another module's
# private header, on a function or data of a module they do not reach (from the
# built objects) and on a cycle. Tests link the modules they need directly, so
# one module's unfinished code never blocks another module's tests.
define_property(GLOBAL PROPERTY VALT_SDK_MODULES BRIEF_DOCS "SDK modules" FULL_DOCS "SDK modules")
function(valt_sdk_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;USES;LIBS" ${ARGN})
  add_library(sdk_${name} OBJECT ${ARG_SOURCES})
  target_include_directories(sdk_${name} PUBLIC ${PROJECT_SOURCE_DIR}/sdk/include PRIVATE ${PROJECT_SOURCE_DIR}/sdk)
  target_compile_options(sdk_${name} PRIVATE ${VALT_WARNINGS} -fvisibility=hidden)
  if(VALT_FUZZ)
    # Fuzzers are guided by the coverage of the code under test.
    target_compile_options(sdk_${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  list(TRANSFORM ARG_USES PREPEND sdk_ OUTPUT_VARIABLE uses)
  target_link_libraries(sdk_${name} PUBLIC valt_base ${uses} ${ARG_LIBS})
  set_property(GLOBAL APPEND PROPERTY VALT_SDK_MODULES ${name})
endfunction()

# valt_program_(NAME SOURCES ... MODULES ...): what every test, fuzzer and
# benchmark program shares: our warnings, the project's include paths and the
# objects of the SDK modules it names. Only the SDK's own programs (those
# under sdk/) see its private headers: sdk/internal/ is nobody else's.
function(valt_program_ name)
  cmake_parse_arguments(ARG "" "" "SOURCES;MODULES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/sdk/include ${PROJECT_SOURCE_DIR})
  set(sdk_dir ${PROJECT_SOURCE_DIR}/sdk)
  cmake_path(IS_PREFIX sdk_dir ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE in_sdk)
  if(in_sdk)
    target_include_directories(${name} PRIVATE ${sdk_dir})
  endif()
  target_compile_options(${name} PRIVATE ${VALT_WARNINGS})
  foreach(m IN LISTS ARG_MODULES)
    target_link_libraries(${name} PRIVATE sdk_${m})
  endforeach()
endfunction()

# valt_add_test(NAME SOURCES ... MODULES ... LIBS ... LABELS ... DEVICE
#               DEVICE_OPTIONS ...)
# A GoogleTest program. DEVICE runs it inside a fresh simulated device, because
# it touches the device's fixed paths ("/tmp/lock/", "/dev/console", "/dev/log").
# DEVICE_OPTIONS (implies DEVICE) chooses that device: options of "devsim run"
# given before "--" ("--board junior", "--speed 100", ...).
function(valt_add_test name)
  cmake_parse_arguments(ARG "DEVICE" "TIMEOUT" "SOURCES;MODULES;LIBS;LABELS;DEVICE_OPTIONS" ${ARGN})
  valt_program_(${name} SOURCES ${ARG_SOURCES} MODULES ${ARG_MODULES})
  target_link_libraries(${name} PRIVATE valt_test_support ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set(labels ${ARG_LABELS})
  if(ARG_DEVICE OR ARG_DEVICE_OPTIONS)
    list(APPEND labels device)
    add_test(NAME ${name} COMMAND ${VALT_DEVICE_RUN} ${ARG_DEVICE_OPTIONS} -- $<TARGET_FILE:${name}>)
  else()
    if(NOT labels)
      set(labels unit)
    endif()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}")
  if(ARG_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  endif()
endfunction()

# valt_add_fuzzer(NAME SOURCES ... MODULES ... LIBS ...)
# With VALT_FUZZ (clang) a libFuzzer target; otherwise the same target linked
# with a small driver that replays the seed corpus, run by CTest so every
# parser's fuzz entry point is exercised in every build.
function(valt_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;MODULES;LIBS" ${ARGN})
  valt_program_(${name} SOURCES ${ARG_SOURCES} MODULES ${ARG_MODULES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(VALT_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cc)
  endif()
  # libFuzzer given a folder fuzzes into it; -runs=0 makes it only replay.
  set(replay_only "")
  if(VALT_FUZZ)
    set(replay_only -runs=0)
  endif()
  # Every target has its seed inputs in fuzz/corpus/<target>.
  add_test(NAME ${name}_replay
    COMMAND ${name} ${replay_only} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
  set_tests_properties(${name}_replay PROPERTIES LABELS fuzz)
endfunction()

# valt_add_bench(NAME SOURCES ... MODULES ... LIBS ... [IN_DEVICE]): a Google
# Benchmark program; benchmarks run on demand, never as a test. IN_DEVICE: the
# program runs itself inside a fresh simulated device
# (tests/support/bench_in_device.h), so it is given devsim's path.
function(valt_add_bench name)
  cmake_parse_arguments(ARG "IN_DEVICE" "" "SOURCES;MODULES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  valt_program_(${name} SOURCES ${ARG_SOURCES} MODULES ${ARG_MODULES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
  if(ARG_IN_DEVICE)
    target_link_libraries(${name} PRIVATE valt_test_support)
    target_compile_definitions(${name} PRIVATE DEVSIM_PROGRAM="$<TARGET_FILE:devsim>")
    add_dependencies(${name} devsim)
  endif()
endfunction()
