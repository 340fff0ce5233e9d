# Shared build helpers.
#
# jx_library(<target> [DEPS ...] [PUBLIC_DEPS ...])
#   One static library for the calling folder: every .cpp/.c below it except
#   those under tests/, fuzz/ and bench/. The folder itself is the include root.
#
# jx_tests(<library> [DEPS ...] [LABELS ...] [ENV ...])
#   One GoogleTest program per tests/*.cpp of the calling folder (and of its
#   sub-folders' tests/), each test case registered with CTest. Helper sources
#   shared by several test programs live in tests/support/*.cpp.
#   Test files whose name ends in _tsan.cpp also get the "tsan" label.
#
# jx_fuzzer(<name> SOURCE <file> CORPUS <dir> DEPS ...)
#   A fuzz target exposing LLVMFuzzerTestOneInput. With JX_FUZZ it links
#   libFuzzer; otherwise it links a small driver that replays every file of
#   the corpus once, registered as a regression test.

set_property(GLOBAL PROPERTY JX_TSAN_TESTS "")

function(jx_library target)
  cmake_parse_arguments(A "" "" "DEPS;PUBLIC_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER srcs EXCLUDE REGEX "/(tests|fuzz|bench)/")
  # A main.cpp makes a program of its folder (tools), not library code.
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(NOT srcs)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
    file(WRITE ${stub} "// this library holds no code yet\n")
    set(srcs ${stub})
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${A_PUBLIC_DEPS} ${A_DEPS})
endfunction()

function(jx_tests lib)
  if(NOT JX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "DEPS;LABELS;ENV" ${ARGN})
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/tests/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  file(GLOB_RECURSE support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/tests/support/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp)
  list(FILTER tests EXCLUDE REGEX "/support/")
  # ENV entries ("NAME=value") are set at start-up of every test program of
  # the library unless the caller's environment already has them.
  set(env_src "")
  if(A_ENV)
    set(env_src ${CMAKE_CURRENT_BINARY_DIR}/${lib}_test_env.cpp)
    set(body "#include <cstdlib>\nnamespace {\nstruct TestEnvironment {\n    TestEnvironment() {\n")
    foreach(kv ${A_ENV})
      string(REGEX MATCH "^[^=]+" k "${kv}")
      string(REGEX REPLACE "^[^=]+=" "" v "${kv}")
      string(APPEND body "        setenv(\"${k}\", \"${v}\", 0);\n")
    endforeach()
    string(APPEND body "    }\n} g_testEnvironment;\n}\n")
    file(CONFIGURE OUTPUT ${env_src} CONTENT "${body}")
  endif()
  set(support_lib "")
  if(support)
    add_library(${lib}_test_support STATIC ${support})
    target_link_libraries(${lib}_test_support PUBLIC ${lib} ${A_DEPS} GTest::gtest GTest::gmock)
    target_include_directories(${lib}_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    set(support_lib ${lib}_test_support)
  endif()
  foreach(t ${tests})
    get_filename_component(name ${t} NAME_WE)
    set(exe test_${lib}_${name})
    add_executable(${exe} ${t})
    target_link_libraries(${exe} PRIVATE ${support_lib} ${lib} ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    # Header-only helpers shared by the tests of every library.
    target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}
                               ${CMAKE_SOURCE_DIR}/engine/core/tests/support)
    if(name MATCHES "_tsan$")
      set_property(GLOBAL APPEND PROPERTY JX_TSAN_TESTS ${exe})
    endif()
    # gtest_discover_tests flattens its property list, so every property is
    # kept to one value: one label (with "_tsan" for ThreadSanitizer runs, so
    # "ctest -L tsan" finds them), and the environment comes from env_src.
    set(label ${lib})
    if(name MATCHES "_tsan$")
      set(label ${lib}_tsan)
    endif()
    if(env_src)
      target_sources(${exe} PRIVATE ${env_src})
    endif()
    gtest_discover_tests(${exe}
      DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES LABELS ${label} TIMEOUT 300)
  endforeach()
endfunction()

function(jx_fuzzer name)
  cmake_parse_arguments(A "" "SOURCE;CORPUS" "DEPS" ${ARGN})
  set(exe fuzz_${name})
  if(JX_FUZZ)
    add_executable(${exe} ${A_SOURCE})
    target_link_libraries(${exe} PRIVATE ${A_DEPS})
    target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${exe} ${A_SOURCE} ${CMAKE_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
    target_link_libraries(${exe} PRIVATE ${A_DEPS})
    if(JX_BUILD_TESTS)
      add_test(NAME fuzz_replay.${name} COMMAND ${exe} ${A_CORPUS})
      set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS "fuzz" TIMEOUT 300)
    endif()
  endif()
endfunction()

# Called once at the end of the root CMakeLists: one target that builds every
# test program whose name asks for a ThreadSanitizer run.
function(jx_finish)
  get_property(tsan GLOBAL PROPERTY JX_TSAN_TESTS)
  add_custom_target(tsan_tests)
  if(tsan)
    add_dependencies(tsan_tests ${tsan})
  endif()
endfunction()

find_package(Threads REQUIRED)
