# Project-wide build settings and the helper that declares one subsystem library.

find_program(QV_CCACHE ccache)
if(QV_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${QV_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QV_CCACHE})
endif()

find_package(Threads REQUIRED)
if(QV_TESTS)
  find_package(GTest REQUIRED)
endif()

# Strict float model everywhere: results must match single precision to the bit.
add_compile_options(-fno-exceptions -ffp-contract=off -fno-strict-aliasing -Wall -Wextra)
# Every build the scripts make is free of warnings; CI makes each of its builds with -Werror.
if(QV_WERROR)
  add_compile_options(-Werror)
endif()
if(QV_SANITIZE AND QV_TSAN)
  message(FATAL_ERROR "QV_SANITIZE and QV_TSAN cannot be combined: build them in two folders")
endif()
if(QV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer ${QV_SANITIZE_OPT} -g)
  add_link_options(-fsanitize=address,undefined)
endif()
# ThreadSanitizer: scripts/tsan builds the threaded libraries' tests with it. It does not model
# standalone fences; the one lock-free reader that uses them (the log's recent lines) reads and
# writes every shared field atomically, so it needs none of that model to stay race-free.
if(QV_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1 -g -Wno-tsan)
  add_link_options(-fsanitize=thread)
endif()
# Line tables are all that sanitizer reports and crash backtraces need; full debug
# information would double the compile time and the size of every object.
if(QV_LINE_TABLES_ONLY)
  add_compile_options(-g1)
endif()

# lld links the large test programs several times faster than the default linker.
if(QV_FAST_LINKER)
  find_program(QV_LLD ld.lld)
  if(QV_LLD)
    add_link_options(-fuse-ld=lld)
  else()
    message(STATUS "lld not found: linking with the default linker")
  endif()
endif()

set(QV_SOURCE_ROOT ${PROJECT_SOURCE_DIR}/src)

# Test programs with sanitizers are compiled with less optimisation than the libraries they
# test: a test body runs once and is cheap, while the optimiser took half of a test file's
# compile time. The libraries keep theirs, so the code under test stays fast.
function(qv_test_program_options target)
  if(QV_SANITIZE OR QV_TSAN)
    target_compile_options(${target} PRIVATE ${QV_SANITIZE_TEST_OPT})
  endif()
endfunction()

# Precompiled headers: the standard headers most files include, and GoogleTest for the test
# programs. Each is compiled once and reused by every library or test program.
set(QV_PCH_STD <cstdint> <cstddef> <cstring> <cstdio> <cstdlib> <cmath> <new> <string> <vector>
  <algorithm> <atomic> <mutex> <condition_variable> <thread> <random> <map> <functional>)
if(QV_PCH)
  if(NOT EXISTS ${PROJECT_BINARY_DIR}/qv_pch.cpp)
    file(WRITE ${PROJECT_BINARY_DIR}/qv_pch.cpp "")
  endif()
  add_library(qv_pch_std OBJECT ${PROJECT_BINARY_DIR}/qv_pch.cpp)
  target_precompile_headers(qv_pch_std PRIVATE ${QV_PCH_STD})
  if(QV_TESTS)
    add_library(qv_pch_test OBJECT ${PROJECT_BINARY_DIR}/qv_pch.cpp)
    target_precompile_headers(qv_pch_test PRIVATE ${QV_PCH_STD} <gtest/gtest.h>)
    target_link_libraries(qv_pch_test PRIVATE GTest::gtest)
    qv_test_program_options(qv_pch_test)
  endif()
endif()

# Applies the unity build and the shared precompiled header to one library or test program.
# NO_UNITY files are compiled on their own (a file whose file-local names or macros clash with
# another file's).
function(qv_target_build_cost target pch)
  if(QV_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QV_UNITY_BATCH})
    # In a batch every file but the first counts as a header, so a test fixture kept in an
    # anonymous namespace would warn; the check still runs in a build without batches.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  if(QV_PCH)
    target_precompile_headers(${target} REUSE_FROM ${pch})
  endif()
endfunction()

# qv_add_gtest(<program>)
# Registers a GoogleTest program with CTest. It runs its tests in a new random order each time
# (it prints the seed first; --gtest_random_seed=<seed> repeats that order), so a test that
# leaves state behind for the next one shows.
function(qv_add_gtest target)
  add_test(NAME ${target} COMMAND ${target} --gtest_shuffle)
  set_tests_properties(${target} PROPERTIES ENVIRONMENT "QV_TEST=1")
endfunction()

# qv_add_library(<name> DIRS <dir>... [DEPS <lib>...] [TEST_DEPS <lib>...] [EXCLUDE <file>...]
#                [NO_UNITY <file>...] [TEST_GROUPS <group>:<dir>...])
# Declares the static library qv_<name> from every .cpp under the given folders
# (folders relative to src/, not recursive) but the EXCLUDE'd file names and, when any
# *_test.cpp exists there, the GoogleTest executable qv_<name>_tests registered with CTest.
# NO_UNITY names files (library or test) that are compiled alone in a unity build.
# TEST_GROUPS moves the tests of a folder and the folders below it into a program of their own,
# qv_<name>_<group>_tests, linked the same way: a large library's tests then link and run in
# parallel.
function(qv_add_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS;TEST_DEPS;EXCLUDE;NO_UNITY;TEST_GROUPS" ${ARGN})
  set(sources)
  set(programs qv_${name}_tests)
  set(tests_qv_${name}_tests)
  foreach(group IN LISTS ARG_TEST_GROUPS)
    string(REPLACE ":" ";" parts ${group})
    list(GET parts 0 gname)
    list(APPEND programs qv_${name}_${gname}_tests)
    set(tests_qv_${name}_${gname}_tests)
  endforeach()
  foreach(dir IN LISTS ARG_DIRS)
    set(program qv_${name}_tests)
    foreach(group IN LISTS ARG_TEST_GROUPS)
      string(REPLACE ":" ";" parts ${group})
      list(GET parts 0 gname)
      list(GET parts 1 gdir)
      if(dir STREQUAL gdir OR dir MATCHES "^${gdir}/")
        set(program qv_${name}_${gname}_tests)
      endif()
    endforeach()
    file(GLOB found CONFIGURE_DEPENDS ${QV_SOURCE_ROOT}/${dir}/*.cpp)
    foreach(f IN LISTS found)
      get_filename_component(fname ${f} NAME)
      if(fname IN_LIST ARG_EXCLUDE)
        continue()
      endif()
      if(fname IN_LIST ARG_NO_UNITY)
        set_source_files_properties(${f} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
      if(f MATCHES "_test\\.cpp$")
        list(APPEND tests_${program} ${f})
      else()
        list(APPEND sources ${f})
      endif()
    endforeach()
  endforeach()
  add_library(qv_${name} STATIC ${sources})
  target_include_directories(qv_${name} PUBLIC ${QV_SOURCE_ROOT})
  target_link_libraries(qv_${name} PUBLIC ${ARG_DEPS} Threads::Threads)
  qv_target_build_cost(qv_${name} qv_pch_std)
  if(NOT QV_TESTS)
    return()
  endif()
  foreach(program IN LISTS programs)
    if(NOT tests_${program})
      continue()
    endif()
    add_executable(${program} ${tests_${program}})
    target_include_directories(${program} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${program} PRIVATE qv_${name} ${ARG_TEST_DEPS} qv_testsupport GTest::gtest_main)
    qv_target_build_cost(${program} qv_pch_test)
    qv_test_program_options(${program})
    qv_add_gtest(${program})
  endforeach()
endfunction()

# qv_add_bench(<name> SOURCES <file>... DEPS <lib>...)
# Every benchmark is also a dependency of the target qv_benchmarks, which builds them all.
function(qv_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  # A sanitizer build only compiles the benchmarks (scripts/bench times them in an optimised
  # build of its own), with the test programs' lighter optimisation.
  qv_test_program_options(bench_${name})
  if(NOT TARGET qv_benchmarks)
    add_custom_target(qv_benchmarks)
  endif()
  add_dependencies(qv_benchmarks bench_${name})
endfunction()
