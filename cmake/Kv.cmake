# Project helpers: source discovery by folder, one library per subsystem,
# one test executable per subsystem, fuzz targets with a corpus-replay fallback.
# Targets made here compile in unity batches with a shared precompiled header.

option(KV_UNITY "Compile the sources of libraries and tests in batches (unity builds)" ON)
set(KV_UNITY_BATCH 8 CACHE STRING "Most .cpp files in one unity batch")
option(KV_PCH "Precompiled headers for the heavy system headers" ON)

# The headers that are slow to parse and used nearly everywhere. Only system headers:
# a project header here would rebuild everything each time it changes. The libraries'
# header leaves out what pulls in <bits/char_traits.h> (see kv_add_tests).
set(KV_PCH_HEADERS)
if(WIN32)
  set(KV_PCH_HEADERS <windows.h> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <cstdarg>
      <new> <type_traits> <utility> <limits>)
endif()
set(KV_PCH_TEST_HEADERS <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <cstdarg> <new>
    <atomic> <algorithm> <string> <vector> <memory> <thread> <chrono> <random> <set>
    <sstream> <gtest/gtest.h> <gmock/gmock.h>)
set(KV_PCH_TEST_FLAGS -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)

# Test code is compiled with less optimisation than the product it tests (the libraries
# keep the preset's flags): optimising the expanded test macros was most of the build.
if(WIN32)
  set(KV_TEST_OPT -O1 CACHE STRING "Optimisation flags of test code")
else()
  set(KV_TEST_OPT -O0 CACHE STRING "Optimisation flags of test code")
endif()

if(KV_PCH AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  # ccache caches compiles that use a precompiled header only with these settings
  # (the header is built by this same run, so it is always newer than the run's start).
  set(CMAKE_CXX_COMPILER_LAUNCHER env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

if(WIN32)
  set(KV_OTHER_OS Host)
else()
  set(KV_OTHER_OS Win32)
endif()

# Flags for our own code only (not for googletest).
function(kv_target_flags target)
  # Source paths in assertions and memory tags are relative to the tree ("Base/Rtl/
  # Array.cpp", "tests/..."), however the compiler was given the file: ccache with a
  # base folder passes paths relative to the build folder. The last matching map wins.
  file(RELATIVE_PATH up ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
  string(REGEX REPLACE "/$" "" up "${up}")
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter -Wno-error=invalid-pch
                         -fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=
                         -fmacro-prefix-map=${up}/=
                         -fmacro-prefix-map=${CMAKE_SOURCE_DIR}/src/=
                         -fmacro-prefix-map=${up}/src/=)
  if(KV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(WIN32)
    target_compile_definitions(${target} PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                                                 _WIN32_WINNT=0x0601)
  endif()
endfunction()

# Collects the .cpp files under each folder, leaving out the other platform's
# Os/<Platform> folders.
function(kv_collect out)
  cmake_parse_arguments(A "" "" "DIRS;EXCLUDE" ${ARGN})
  set(files)
  foreach(dir ${A_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND files ${found})
  endforeach()
  list(FILTER files EXCLUDE REGEX "/Os/${KV_OTHER_OS}/")
  # An excluded folder leaves out everything under it (another library's folder).
  foreach(ex ${A_EXCLUDE})
    list(REMOVE_ITEM files ${CMAKE_SOURCE_DIR}/${ex})
    list(FILTER files EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${ex}/")
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# Replaces the sources in the list named by `var` with unity batches: the files of
# one folder, in name order, split into near-equal batches of at most KV_UNITY_BATCH.
# Batching by folder keeps the other folders' batches, and their cache entries, as
# they were when a file is added. A batch includes its files by tree-relative path,
# so its text is the same in every clone and ccache hits across clones. Files named
# in NO_UNITY (tree-relative paths) are compiled on their own.
function(kv_unity target var)
  cmake_parse_arguments(A "" "" "NO_UNITY" ${ARGN})
  set(srcs ${${var}})
  set(alone)
  foreach(f ${A_NO_UNITY})
    if(NOT ${CMAKE_SOURCE_DIR}/${f} IN_LIST srcs)
      message(FATAL_ERROR "${target}: NO_UNITY file ${f} is not one of its sources")
    endif()
    list(APPEND alone ${CMAKE_SOURCE_DIR}/${f})
  endforeach()
  if(NOT KV_UNITY OR KV_UNITY_BATCH LESS 2)
    return()
  endif()
  set(out ${alone})
  set(dirs)
  foreach(src ${srcs})
    if(src IN_LIST alone)
      continue()
    endif()
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
    get_filename_component(dir ${rel} DIRECTORY)
    string(MAKE_C_IDENTIFIER "${dir}" key)
    if(NOT key IN_LIST dirs)
      list(APPEND dirs ${key})
      set(files_${key})
    endif()
    list(APPEND files_${key} ${rel})
  endforeach()
  set(gen ${CMAKE_BINARY_DIR}/kv_unity/${target})
  set(made)
  foreach(key ${dirs})
    list(LENGTH files_${key} n)
    if(n EQUAL 1)
      list(APPEND out ${CMAKE_SOURCE_DIR}/${files_${key}})
      continue()
    endif()
    math(EXPR batches "(${n} + ${KV_UNITY_BATCH} - 1) / ${KV_UNITY_BATCH}")
    set(i 0)
    set(b 0)
    while(b LESS batches)
      # Sizes differ by at most one: n = batches * small + big, the first `big` get one more.
      math(EXPR size "${n} / ${batches}")
      math(EXPR big "${n} % ${batches}")
      if(b LESS big)
        math(EXPR size "${size} + 1")
      endif()
      set(text "// Unity batch of ${target}, made by cmake/Kv.cmake.\n")
      set(j 0)
      while(j LESS size)
        list(GET files_${key} ${i} f)
        string(APPEND text "#include \"${f}\"\n")
        math(EXPR i "${i} + 1")
        math(EXPR j "${j} + 1")
      endwhile()
      set(batch ${gen}/${key}_${b}.cpp)
      # Written only when it changes, so untouched batches are not rebuilt.
      file(CONFIGURE OUTPUT ${batch} CONTENT "${text}" @ONLY)
      list(APPEND made ${batch})
      math(EXPR b "${b} + 1")
    endwhile()
  endforeach()
  # The batches name their files from the top of the tree.
  if(made)
    set_source_files_properties(${made} PROPERTIES INCLUDE_DIRECTORIES ${CMAKE_SOURCE_DIR})
  endif()
  set(${var} ${out} ${made} PARENT_SCOPE)
endfunction()

# One precompiled header per kind of target and preset, made once by a small owner
# target and reused by every target of that kind: same flags, same header.
function(kv_pch_owner owner)
  if(NOT TARGET ${owner})
    set(src ${CMAKE_BINARY_DIR}/kv_unity/${owner}.cpp)
    file(CONFIGURE OUTPUT ${src} CONTENT "// Builds the shared precompiled header.\n" @ONLY)
    add_library(${owner} OBJECT ${src})
    kv_target_flags(${owner})
    target_precompile_headers(${owner} PRIVATE ${KV_PCH_HEADERS})
  endif()
endfunction()

function(kv_use_pch target owner)
  if(KV_PCH)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  endif()
endfunction()

function(kv_add_library name)
  cmake_parse_arguments(A "" "" "DIRS;EXCLUDE;LIBS;NO_UNITY" ${ARGN})
  kv_collect(srcs DIRS ${A_DIRS} EXCLUDE ${A_EXCLUDE})
  kv_unity(${name} srcs NO_UNITY ${A_NO_UNITY})
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_LIBS})
  kv_target_flags(${name})
  if(KV_PCH AND KV_PCH_HEADERS)
    kv_pch_owner(kv_pch)
    kv_use_pch(${name} kv_pch)
  endif()
endfunction()

# One executable per subsystem, registered with CTest; under the win64 preset CTest
# runs it through the Wine wrapper (the crossing emulator). A run that takes long can
# be split into CTest entries that run side by side: SPLIT FILTER... gives each gtest
# filter its own entry (NAME.1, NAME.2, ...) and the rest one more; SHARDS N cuts the
# run into N gtest shards instead. Entries of one executable never share a test.
function(kv_add_tests name)
  cmake_parse_arguments(A "" "SHARDS" "DIRS;EXCLUDE;LIBS;NO_UNITY;SPLIT" ${ARGN})
  kv_collect(srcs DIRS ${A_DIRS} EXCLUDE ${A_EXCLUDE})
  kv_unity(${name} srcs NO_UNITY ${A_NO_UNITY})
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${A_LIBS} kv_test_main)
  # The tree's folder, for tests that read its files. With the precompiled header it is
  # not on the command line: that would differ in every clone, and ccache would miss every
  # test compile of a fresh clone (CI's). The tests' header declares it, by a name with
  # no path in it; kv_test_main defines it.
  if(KV_PCH)
    target_compile_definitions(${name} PRIVATE KV_SOURCE_DIR=kvTestSourceDir)
    target_include_directories(${name} PRIVATE ${CMAKE_BINARY_DIR}/kv_unity/include)
  else()
    target_compile_definitions(${name} PRIVATE KV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  endif()
  kv_target_flags(${name})
  # kv_test_main is compiled as test code and owns the tests' precompiled header: the
  # libraries' one, the C++ library and the test framework. GCC 12 does not keep the
  # C++ library's own "#pragma GCC diagnostic" in a precompiled header, so the false
  # positives that <bits/char_traits.h> silences come back in std::string code; they
  # are turned off for the tests only (ASan in the host tests catches real ones).
  get_property(ready GLOBAL PROPERTY KV_TEST_MAIN_READY)
  if(NOT ready)
    set_property(GLOBAL PROPERTY KV_TEST_MAIN_READY ON)
    target_compile_options(kv_test_main PRIVATE ${KV_TEST_OPT})
    if(KV_PCH)
      set(dir_gen ${CMAKE_BINARY_DIR}/kv_unity)
      file(CONFIGURE OUTPUT ${dir_gen}/include/KvTestSourceDir.h
           CONTENT "// Made by cmake/Kv.cmake: the tree's folder, for tests that read its files.\nextern const char kvTestSourceDir[];\n" @ONLY)
      file(CONFIGURE OUTPUT ${dir_gen}/KvTestSourceDir.cpp
           CONTENT "extern const char kvTestSourceDir[] = \"${CMAKE_SOURCE_DIR}\";\n" @ONLY)
      target_sources(kv_test_main PRIVATE ${dir_gen}/KvTestSourceDir.cpp)
      target_include_directories(kv_test_main PRIVATE ${dir_gen}/include)
      target_precompile_headers(kv_test_main PRIVATE ${KV_PCH_HEADERS} ${KV_PCH_TEST_HEADERS}
                                <KvTestSourceDir.h>)
      target_compile_options(kv_test_main PRIVATE ${KV_PCH_TEST_FLAGS})
    endif()
  endif()
  target_compile_options(${name} PRIVATE ${KV_TEST_OPT})
  if(KV_PCH)
    target_compile_options(${name} PRIVATE ${KV_PCH_TEST_FLAGS})
    kv_use_pch(${name} kv_test_main)
  endif()
  if(WIN32)
    add_dependencies(${name} wine_keepalive)
  endif()
  set(entries)
  if(A_SPLIT AND A_SHARDS)
    message(FATAL_ERROR "${name}: SPLIT or SHARDS, not both")
  elseif(A_SPLIT)
    # Each filter takes the tests it matches that no earlier filter took, so a later
    # filter may be wider than an earlier one ("Suite.*/File*" then "Suite.*").
    set(i 1)
    set(taken)
    foreach(filter ${A_SPLIT})
      if(filter MATCHES "-")
        message(FATAL_ERROR "${name}: SPLIT filters name the tests to take, without '-'")
      endif()
      set(take ${filter})
      if(taken)
        set(take "${filter}-${taken}")
        string(APPEND taken ":${filter}")
      else()
        set(taken ${filter})
      endif()
      add_test(NAME ${name}.${i} COMMAND ${name} --gtest_brief=1 --gtest_filter=${take})
      list(APPEND entries ${name}.${i})
      math(EXPR i "${i} + 1")
    endforeach()
    add_test(NAME ${name}.${i} COMMAND ${name} --gtest_brief=1 --gtest_filter=-${taken})
    list(APPEND entries ${name}.${i})
  elseif(A_SHARDS GREATER 1)
    math(EXPR last "${A_SHARDS} - 1")
    foreach(i RANGE ${last})
      add_test(NAME ${name}.${i} COMMAND ${name} --gtest_brief=1)
      set_tests_properties(${name}.${i} PROPERTIES
                           ENVIRONMENT "GTEST_TOTAL_SHARDS=${A_SHARDS};GTEST_SHARD_INDEX=${i}")
      list(APPEND entries ${name}.${i})
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set(entries ${name})
  endif()
  # A ceiling for hangs only: with several builds and Wine runs side by side a run can
  # take several times its quiet figure (the longest entry takes about two minutes
  # alone). Under Wine, tools/wine-run.sh ends a hung program a minute earlier so that its
  # output is kept.
  set_tests_properties(${entries} PROPERTIES TIMEOUT 900)
endfunction()

# The entries that hold a shared resource (the one desktop, the program folder's
# libraries) run one after another, and such a chain takes longer than anything else
# in a run: a fresh build folder (no timings of a last run yet) starts them first, so
# the others fill the remaining slots around them.
function(kv_order_tests)
  get_property(tests DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY TESTS)
  foreach(t ${tests})
    get_test_property(${t} RESOURCE_LOCK locks)
    get_test_property(${t} COST cost)
    if(locks AND NOT cost)
      set_tests_properties(${t} PROPERTIES COST 100)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kv_order_tests)

# fuzz/<Name>.cpp defines LLVMFuzzerTestOneInput and links the libraries named in
# the line "// fuzz-libs: A B". With KV_FUZZ it becomes a libFuzzer program;
# otherwise, off Windows, a replayer of fuzz/corpus/<Name>/ registered as a test.
function(kv_add_fuzzers)
  if(WIN32)
    return()
  endif()
  file(GLOB targets CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*.cpp)
  list(FILTER targets EXCLUDE REGEX "/FuzzReplay\\.cpp$")
  foreach(src ${targets})
    get_filename_component(fname ${src} NAME_WE)
    file(STRINGS ${src} libline REGEX "^// fuzz-libs:")
    string(REPLACE "// fuzz-libs:" "" libs "${libline}")
    separate_arguments(libs)
    set(target fuzz_${fname})
    if(KV_FUZZ)
      add_executable(${target} ${src})
      target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
      target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    elseif(KV_TESTS)
      if(NOT TARGET kv_fuzz_replay)  # compiled once for all the replayers
        add_library(kv_fuzz_replay OBJECT ${CMAKE_SOURCE_DIR}/fuzz/FuzzReplay.cpp)
        kv_target_flags(kv_fuzz_replay)
      endif()
      add_executable(${target} ${src} $<TARGET_OBJECTS:kv_fuzz_replay>)
      add_test(NAME ${target} COMMAND ${target} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${fname})
      set_tests_properties(${target} PROPERTIES TIMEOUT 600)
    else()
      continue()
    endif()
    target_link_libraries(${target} PRIVATE ${libs})
    kv_target_flags(${target})
  endforeach()
  if(KV_FUZZ)
    # A target whose input trips an assertion must leave that input as a crash file.
    add_executable(fuzz_assert_probe ${CMAKE_SOURCE_DIR}/tests/support/FuzzAssertProbe.cpp)
    target_compile_options(fuzz_assert_probe PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_assert_probe PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_assert_probe PRIVATE Base)
    kv_target_flags(fuzz_assert_probe)
    add_test(NAME fuzz_assert_crash_file
             COMMAND ${CMAKE_COMMAND} -DPROBE=$<TARGET_FILE:fuzz_assert_probe>
                     -DWORK=${CMAKE_BINARY_DIR}/fuzz_assert_crash_file
                     -P ${CMAKE_SOURCE_DIR}/tests/support/FuzzCrashFile.cmake)
  endif()
endfunction()
