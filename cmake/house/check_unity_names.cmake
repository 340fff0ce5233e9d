# House check "unity_names": the files of one unit compile as one
# translation unit (a room of a library with JX_UNITY, the test files of a
# test program or support library with JX_TEST_UNITY), so a name at file
# scope -- in an anonymous namespace, declared static, or a macro defined
# differently and never undefined -- belongs to one file of the unit only.
# The units are those the build writes (build/house/unity_units.txt, see
# jx_write_unity_units), whether JX_UNITY is on or not.
#
#   cmake -DROOT=<source tree> -DUNITS=<units file> -P check_unity_names.cmake
#
# The names are read from the house format (clang-format: declarations of a
# namespace start in column 0, "} // namespace" closes one): a clash this
# misses still fails the unity build.

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT OR NOT UNITS)
  message(FATAL_ERROR "usage: cmake -DROOT=<source tree> -DUNITS=<units file> -P check_unity_names.cmake")
endif()

# What a column-0 declaration line declares (sets out_var): "name" for a
# type or a variable, "name|(parameters)" for a function (overloads do not
# clash), "name|=text" for an alias (the same alias twice is no clash), or ""
# for lines that declare nothing of their own (macro calls such as TEST_F).
function(unity_declared_name line out_var)
  set(name "")
  string(REGEX REPLACE "^alignas\\([^)]*\\) *" "" line "${line}")
  string(REGEX REPLACE "^__attribute__\\(\\([^)]*\\)\\) *" "" line "${line}")
  if(line MATCHES "^(template|public|private|protected|extern|static_assert|namespace|using namespace|typedef|friend|#|//|/\\*|\\{|\\}|\\))"
     OR line MATCHES "^[A-Z_][A-Z0-9_]* *\\(")
    # not a declaration of its own
  elseif(line MATCHES "^(struct|class|union|enum)( class| struct)? +([A-Za-z_][A-Za-z0-9_]*) *;")
    # a forward declaration
  elseif(line MATCHES "^(struct|class|union|enum)( class| struct)? +([A-Za-z_][A-Za-z0-9_]*)")
    set(name ${CMAKE_MATCH_3})
  elseif(line MATCHES "^using +([A-Za-z_][A-Za-z0-9_]*) *=(.*)")
    set(name "${CMAKE_MATCH_1}|=${CMAKE_MATCH_2}")
  elseif(NOT line MATCHES "operator")
    # Template arguments out first (they may hold parentheses), then the
    # name is the last identifier before ( = { [ or ;.
    foreach(i RANGE 3)
      string(REGEX REPLACE "<[^<>]*>" "" line "${line}")
    endforeach()
    string(REPLACE "::" "__" line "${line}")
    if(line MATCHES "^([^(={[;]*[^A-Za-z0-9_(={[;])?([A-Za-z_][A-Za-z0-9_]*) *([(={[;].*)")
      set(name ${CMAKE_MATCH_2})
      set(tail "${CMAKE_MATCH_3}")
      if(tail MATCHES "^\\(([^)]*)\\)")
        string(REGEX REPLACE "[ \t]+" " " params "${CMAKE_MATCH_1}")
        string(REGEX REPLACE " *= *[^,]*" "" params "${params}")
        set(name "${name}|(${params})")
      elseif(tail MATCHES "^\\(")
        # a signature over several lines: compared by its first line
        set(name "${name}|${tail}")
      endif()
    endif()
  endif()
  set(${out_var} "${name}" PARENT_SCOPE)
endfunction()

# The file-scope names of one file (sets out_var): "name" entries, and
# "#define name|text" entries for macros it leaves defined.
function(unity_file_names path out_var)
  file(READ ${path} text)
  set(names "")
  # Column-0 declarations inside anonymous namespaces.
  set(rest "\n${text}")
  while(TRUE)
    string(FIND "${rest}" "\nnamespace\n{\n" at)
    if(at EQUAL -1)
      break()
    endif()
    math(EXPR from "${at} + 13")
    string(SUBSTRING "${rest}" ${from} -1 rest)
    string(FIND "${rest}" "\n} // namespace\n" stop)
    if(stop EQUAL -1)
      break()
    endif()
    string(SUBSTRING "${rest}" 0 ${stop} block)
    string(REGEX MATCHALL "\n[A-Za-z_][^\n]*" lines "\n${block}")
    foreach(l ${lines})
      string(SUBSTRING "${l}" 1 -1 l)
      unity_declared_name("${l}" decl)
      if(NOT decl STREQUAL "")
        list(APPEND names ${decl})
      endif()
    endforeach()
  endwhile()
  # Static declarations at namespace scope.
  string(REGEX MATCHALL "\nstatic [^\n]*" statics "\n${text}")
  foreach(l ${statics})
    string(REGEX REPLACE "^\nstatic +((inline|constexpr|const|thread_local) +)*" "" l "${l}")
    unity_declared_name("${l}" decl)
    if(NOT decl STREQUAL "")
      list(APPEND names ${decl})
    endif()
  endforeach()
  # Macros left defined.
  string(REGEX MATCHALL "\n#define [A-Za-z_][A-Za-z0-9_]*[^\n]*" defines "\n${text}")
  foreach(d ${defines})
    string(REGEX MATCH "#define ([A-Za-z_][A-Za-z0-9_]*)" _ "${d}")
    set(macro ${CMAKE_MATCH_1})
    if(NOT text MATCHES "#undef ${macro}[^A-Za-z0-9_]")
      string(REPLACE ";" "," d "${d}")
      string(SUBSTRING "${d}" 1 -1 d)
      list(APPEND names "#define ${macro}|${d}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out_var} "${names}" PARENT_SCOPE)
endfunction()

# The units, as the build wrote them.
file(STRINGS ${UNITS} unit_lines)
set(units "")
foreach(line ${unit_lines})
  string(REPLACE "|" ";" parts "${line}")
  list(POP_FRONT parts unit)
  string(MAKE_C_IDENTIFIER "${unit}" id)
  list(APPEND units "${unit}")
  set(files_${id} ${parts})
endforeach()

set(clashes 0)
foreach(unit ${units})
  string(MAKE_C_IDENTIFIER "${unit}" id)
  list(LENGTH files_${id} count)
  if(count LESS 2)
    continue()
  endif()
  set(seen "")
  foreach(f ${files_${id}})
    unity_file_names(${ROOT}/${f} names)
    foreach(entry ${names})
      string(REGEX REPLACE "\\|.*" "" key "${entry}")
      string(MAKE_C_IDENTIFIER "${key}" kid)
      if(NOT DEFINED first_${id}_${kid})
        set(first_${id}_${kid} "${f}")
        set(entry_${id}_${kid} "${entry}")
      elseif(entry MATCHES "^#define|\\|=" AND entry_${id}_${kid} STREQUAL entry)
        # the same macro or alias again: no clash
      elseif(NOT entry MATCHES "\\|\\(" OR entry_${id}_${kid} STREQUAL entry)
        message("${unit}: '${key}' is at file scope in ${first_${id}_${kid}} and ${f}")
        math(EXPR clashes "${clashes} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(clashes GREATER 0)
  message(FATAL_ERROR "${clashes} file-scope names clash within a unit: give each its own name, or move a shared helper to a header of the room")
endif()
message(STATUS "file-scope names: no clash within a unit")
