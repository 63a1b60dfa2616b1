# Project helpers: source discovery by folder, one library per subsystem,
# one test executable per subsystem, fuzz targets with a corpus-replay fallback.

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
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter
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

function(kv_add_library name)
  cmake_parse_arguments(A "" "" "DIRS;EXCLUDE;LIBS" ${ARGN})
  kv_collect(srcs DIRS ${A_DIRS} EXCLUDE ${A_EXCLUDE})
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_LIBS})
  kv_target_flags(${name})
endfunction()

# One executable per subsystem, registered with CTest as one test; under the
# win64 preset CTest runs it through the Wine wrapper (the crossing emulator).
function(kv_add_tests name)
  cmake_parse_arguments(A "" "" "DIRS;EXCLUDE;LIBS" ${ARGN})
  kv_collect(srcs DIRS ${A_DIRS} EXCLUDE ${A_EXCLUDE})
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${A_LIBS} kv_test_main)
  target_compile_definitions(${name} PRIVATE KV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  kv_target_flags(${name})
  if(WIN32)
    add_dependencies(${name} wine_keepalive)
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()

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
      add_executable(${target} ${src} ${CMAKE_SOURCE_DIR}/fuzz/FuzzReplay.cpp)
      add_test(NAME ${target} COMMAND ${target} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${fname})
      set_tests_properties(${target} PROPERTIES TIMEOUT 600)
    else()
      continue()
    endif()
    target_link_libraries(${target} PRIVATE ${libs})
    kv_target_flags(${target})
  endforeach()
endfunction()
