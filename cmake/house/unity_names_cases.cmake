# Cases of the house check "unity_names": a unit of two small files per case,
# the check run on each, its verdict and message compared.
#
#   cmake -DWORK=<scratch folder> -P unity_names_cases.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT WORK)
  message(FATAL_ERROR "usage: cmake -DWORK=<scratch folder> -P unity_names_cases.cmake")
endif()
set(check ${CMAKE_CURRENT_LIST_DIR}/check_unity_names.cmake)
set(failures 0)

# unity_case(<name> <clash name or "none"> <first file> <second file>)
function(unity_case name expected first second)
  set(dir ${WORK}/${name})
  file(REMOVE_RECURSE ${dir})
  file(WRITE ${dir}/src/a.cpp "${first}")
  file(WRITE ${dir}/src/b.cpp "${second}")
  file(WRITE ${dir}/units.txt "lib src|src/a.cpp|src/b.cpp\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${dir} -DUNITS=${dir}/units.txt -P ${check}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(verdict "ok")
  if(expected STREQUAL "none")
    if(NOT rc EQUAL 0)
      set(verdict "reported a clash:\n${err}")
    endif()
  elseif(rc EQUAL 0)
    set(verdict "missed '${expected}'")
  elseif(NOT err MATCHES "'${expected}' is at file scope in src/a.cpp and src/b.cpp")
    set(verdict "did not name '${expected}':\n${err}")
  endif()
  if(NOT verdict STREQUAL "ok")
    message("${name}: ${verdict}")
    math(EXPR n "${failures} + 1")
    set(failures ${n} PARENT_SCOPE)
  endif()
endfunction()

set(anon_open "namespace Game\n{\nnamespace\n{\n")
set(anon_close "} // namespace\n} // namespace Game\n")

unity_case(same_function Clamp
  "${anon_open}int Clamp(int v)\n{\n    return v;\n}\n${anon_close}"
  "${anon_open}int Clamp(int v)\n{\n    return v < 0 ? 0 : v;\n}\n${anon_close}")
unity_case(overloads_differ none
  "${anon_open}int Clamp(int v)\n{\n    return v;\n}\n${anon_close}"
  "${anon_open}float Clamp(float v)\n{\n    return v;\n}\n${anon_close}")
unity_case(same_constant kStride
  "${anon_open}constexpr u32 kStride = 4;\n${anon_close}"
  "${anon_open}constexpr u32 kStride = 4;\n${anon_close}")
unity_case(same_class CWriter
  "${anon_open}class CWriter\n{\n};\n${anon_close}"
  "${anon_open}class CWriter : public CBase\n{\n};\n${anon_close}")
unity_case(attributed_functions_differ none
  "${anon_open}__attribute__((noinline)) void FailInChild()\n{\n}\n${anon_close}"
  "${anon_open}__attribute__((noinline)) void* AllocateForTrace()\n{\n    return nullptr;\n}\n${anon_close}")
unity_case(attributed_function Step
  "${anon_open}__attribute__((noinline)) void Step()\n{\n}\n${anon_close}"
  "${anon_open}__attribute__((noinline)) void Step()\n{\n}\n${anon_close}")
unity_case(static_variable g_Count
  "static int g_Count = 0;\n"
  "static int g_Count = 1;\n")
unity_case(template_variable s_Hook
  "${anon_open}std::atomic<void (*)(int)> s_Hook{nullptr};\n${anon_close}"
  "${anon_open}std::atomic<void (*)(int)> s_Hook{nullptr};\n${anon_close}")
unity_case(same_alias_twice none
  "${anon_open}using Log = std::vector<std::string>;\n${anon_close}"
  "${anon_open}using Log = std::vector<std::string>;\n${anon_close}")
unity_case(other_alias Log
  "${anon_open}using Log = std::vector<std::string>;\n${anon_close}"
  "${anon_open}using Log = std::string;\n${anon_close}")
unity_case(macro_defined_twice "#define CHECK"
  "#define CHECK(x) assert(x)\n"
  "#define CHECK(x) ((void)(x))\n")
unity_case(macro_undefined none
  "#define CHECK(x) assert(x)\nvoid F() {}\n#undef CHECK\n"
  "#define CHECK(x) ((void)(x))\n")
unity_case(test_macros none
  "${anon_open}TEST(Suite, A)\n{\n}\n${anon_close}"
  "${anon_open}TEST(Suite, B)\n{\n}\n${anon_close}")
unity_case(named_namespace_members none
  "namespace Game\n{\nint Clamp(int v)\n{\n    return v;\n}\n} // namespace Game\n"
  "namespace Game\n{\nint Clamp(int v);\n} // namespace Game\n")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} cases of the unity_names check failed")
endif()
message(STATUS "unity_names: every case as expected")
