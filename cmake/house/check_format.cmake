# House check "format": clang-format (with the repository's .clang-format)
# finds nothing to change in the C and C++ files of the tree. Fuzz corpora
# and the build folders (generated files) are not looked at.
#
#   cmake -DROOT=<source tree> -DCLANG_FORMAT=<clang-format> -P check_format.cmake
#
# To fix what it reports: clang-format -i <file>...

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source tree> -DCLANG_FORMAT=<program> -P check_format.cmake")
endif()
if(NOT CLANG_FORMAT)
  message(FATAL_ERROR "clang-format was not found when the build was configured (scripts/install-deps.sh installs it)")
endif()


file(GLOB top LIST_DIRECTORIES true RELATIVE ${ROOT} ${ROOT}/*)
set(files "")
foreach(t ${top})
  if(NOT IS_DIRECTORY ${ROOT}/${t} OR t MATCHES "^(build.*|\\..*)$")
    continue()
  endif()
  file(GLOB_RECURSE found RELATIVE ${ROOT}
       ${ROOT}/${t}/*.h ${ROOT}/${t}/*.hpp ${ROOT}/${t}/*.c ${ROOT}/${t}/*.cc ${ROOT}/${t}/*.cpp ${ROOT}/${t}/*.inl)
  list(APPEND files ${found})
endforeach()
list(FILTER files EXCLUDE REGEX "_corpus/")
list(SORT files)

execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror ${files}
                WORKING_DIRECTORY ${ROOT}
                RESULT_VARIABLE result
                ERROR_VARIABLE errors)
list(LENGTH files checked)
if(NOT result EQUAL 0)
  # One line per file that needs formatting, then clang-format's detail.
  string(REGEX MATCHALL "[^\n]+: error: code should be clang-formatted" lines "${errors}")
  set(bad "")
  foreach(l ${lines})
    string(REGEX REPLACE ":[0-9]+:[0-9]+: error: .*$" "" f "${l}")
    list(APPEND bad ${f})
  endforeach()
  list(REMOVE_DUPLICATES bad)
  foreach(f ${bad})
    message("${f}: not formatted (clang-format -i ${f})")
  endforeach()
  # clang-format's own report, cut short (it shows every difference).
  string(LENGTH "${errors}" length)
  if(length GREATER 6000)
    string(SUBSTRING "${errors}" 0 6000 errors)
    string(APPEND errors "\n...")
  endif()
  message("${errors}")
  list(LENGTH bad nbad)
  message(FATAL_ERROR "format: ${nbad} of ${checked} files need clang-format")
endif()
message("format: ${checked} files checked, clang-format changes nothing")
